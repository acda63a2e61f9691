#pragma once

#include "conversion/DatenObjektAlsPartei.h"
#include "db/QXDataSource.h"

// The conversion with its lists: every object as a possible source
// (TAQuellListe), every object as a possible target (TAZielListe), and the
// parties of the current target (TAWohnung as detail of SRZielliste).
class TDMObjektAlsParteiListe : public TDMObjektAlsPartei
{
    Q_OBJECT
public:
    TQXDataSet *TAQuellListe;
    TQXDataSet *TAZielListe;
    TQXDataSource *SRZielliste;

    // Hausnr of the source list: house number followed by its text.
    void TAQuellListeCalcFields(TQXDataSet *dataSet);

protected:
    explicit TDMObjektAlsParteiListe(QObject *owner = nullptr);
    friend class TDMFIBVater;
};
