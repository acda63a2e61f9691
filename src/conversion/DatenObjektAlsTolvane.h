#pragma once

#include "conversion/DatenObjektAlsParteiListe.h"

// The conversion module of the converter window: the lists and the
// conversion, all in the module's own transaction. Made with
// TDMFIBVater::Create<TDMObjektAlsTolvane>(owner).
class TDMObjektAlsTolvane : public TDMObjektAlsParteiListe
{
    Q_OBJECT
public:
    // The module's own transaction (also its update transaction, see
    // TDMFIBVater::Transaction()); started by the first dataset that opens.
    TQXTransaction *Transaction;

protected:
    explicit TDMObjektAlsTolvane(QObject *owner = nullptr);
    friend class TDMFIBVater;

    void AfterConstruction() override;
};
