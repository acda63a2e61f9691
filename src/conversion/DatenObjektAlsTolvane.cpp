#include "conversion/DatenObjektAlsTolvane.h"

#include "connection/DatenDBConnect.h"

TDMObjektAlsTolvane::TDMObjektAlsTolvane(QObject *owner)
    : TDMObjektAlsParteiListe(owner)
{
    setObjectName(QStringLiteral("DMObjektAlsTolvane"));
    Transaction = new TQXTransaction(this);
    Transaction->setObjectName(QStringLiteral("Transaction"));
    if (ConnectionModule)
        Transaction->SetDefaultDatabase(ConnectionModule->DB);
    Transaction->SetTimeoutAction(TQXTransaction::TACommit);
}

void TDMObjektAlsTolvane::AfterConstruction()
{
    TDMObjektAlsParteiListe::AfterConstruction();
    SetTransaction(Transaction);
}
