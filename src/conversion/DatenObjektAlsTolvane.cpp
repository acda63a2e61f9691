#include "conversion/DatenObjektAlsTolvane.h"

TDMObjektAlsTolvane::TDMObjektAlsTolvane(QObject *owner)
    : TDMObjektAlsParteiListe(owner)
{
    setObjectName(QStringLiteral("DMObjektAlsTolvane"));
    Transaction = new TQXTransaction(this);
    Transaction->setObjectName(QStringLiteral("Transaction"));
    Transaction->SetTimeoutAction(TQXTransaction::TACommit);
}

void TDMObjektAlsTolvane::AfterConstruction()
{
    TDMObjektAlsParteiListe::AfterConstruction();
    SetTransaction(Transaction);
}
