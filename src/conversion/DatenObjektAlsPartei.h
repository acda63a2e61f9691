#pragma once

#include "conversion/ConversionOutcome.h"
#include "conversion/ConversionSteps.h"
#include "db/QXDataSet.h"
#include "db/QXQuery.h"
#include "db/QXSavePointGuard.h"
#include "modulebase/DatenFIBVater.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the occupant's address proposes for the new party.
struct TSourceAddress
{
    QString HausNr;
    QString Stiege;
    QString Geschoss;
    QString Tuer;
    int LfdNr = 0;
};

// Splits house number and house-number text ("12" and "/2/5") into house
// number, staircase, floor and door, and reads the running number from the
// last two characters of the object number; an empty door becomes the
// running number.
TSourceAddress splitSourceAddress(const QVariant &hnr, const QString &hnrTxt, const QString &objectNumber);

// A statement kept as its lines, trailing blanks and all.
QString statementText(const QStringList &lines);

// A statement of the conversion's helpers (preview, recorder, revert), owned
// by `owner`, that starts its transaction when it runs.
TQXQuery *helperQuery(QObject *owner, const QString &sql);

// What a clashing chimney or appliance designation gets in front: the running
// number and a hyphen ("A" becomes "7-A").
QString designationPrefix(int lfdNr);

class ConversionPreview;
class ConversionRecorder;

// The object-to-party conversion: makes a party of the target object from a
// source object, moves every row of the source over to the target and
// deletes the source, all under the savepoint "SPP" of the update
// transaction. A failed conversion answers with the step and its message and
// leaves nothing behind; earlier conversions in the transaction stay. The
// steps that move rows are those of conversionSteps().
class TDMObjektAlsPartei : public TDMFIBVater
{
    Q_OBJECT
public:
    // Re-pointing queries, in the order of the conversion's steps.
    TQXQuery *SPFang;
    TQXQuery *SPFangNr;
    TQXQuery *SPFeuerstaette;
    TQXQuery *SPFeuerNr;
    TQXQuery *SPEmission;
    TQXQuery *SPPlanleistung;
    TQXQuery *SPMangel;
    TQXQuery *SPNotiz;
    TQXQuery *SPOLE;
    TQXQuery *SPObjektabrechnung;
    TQXQuery *SPLeistungsabrechnung;
    TQXQuery *SPTermin;
    TQXQuery *SPDokument;
    TQXQuery *SPBefund;
    // The source's designations that the rename steps prefix, read just
    // before they run.
    TQXQuery *SPFangNrListe;
    TQXQuery *SPFeuerNrListe;
    // Locks the source row for the conversion's transaction, so that a second
    // workstation converting the same object is refused at once.
    TQXQuery *SPQuelleSperren;
    // The source's delete statement, run where the conversion needs to know
    // that it removed the row.
    TQXQuery *SPQuelleLoeschen;

    // The source object with its occupant's house number.
    TQXDataSet *TAQuelle;
    // The target object.
    TQXDataSet *TAZiel;
    // The parties of an object; the conversion appends the new party here.
    TQXDataSet *TAWohnung;
    // Read-only look ahead of a conversion, and the guard against tables that
    // the conversion leaves behind.
    ConversionPreview *Preview;
    // What a successful conversion changed, for taking it back after its save.
    ConversionRecorder *Recorder;

    // Runs one conversion; done when the source is gone and everything moved.
    // Shows no message: a failure's message is in the outcome, its cause has
    // gone to the error service. Errors while opening the source or target
    // or while setting the savepoint reach the caller.
    virtual TConversionOutcome ConvertToParty(const QString &quelle, const QString &ziel,
                                              const QString &stiege, const QString &geschoss,
                                              const QString &tuer, int lfdNr);
    // Opens the source and proposes house number, staircase, floor, door and
    // running number for the new party.
    void ReadSourceAddress(const QString &nummer, QString &hausNr, QString &stiege, QString &geschoss,
                           QString &tuer, int &lfdNr);
    void OpenSource(const QString &nummer);
    // Sets NUMMER and ALTENUMMER and runs the query; returns the rows it changed.
    int RepointRows(TQXQuery *query, const QString &alteNummer, const QString &nummer);

    // The rows changed by the last conversion.
    const TConversionCounts &LastConversionCounts() const { return m_counts; }
    // The designations the last conversion renamed ("Rauchfang A -> 7-A").
    const QStringList &LastRenamedDesignations() const { return m_renamed; }
    // The ID of the party the last conversion made; 0 after a failed one.
    int LastPartyID() const { return m_partyId; }

    void ApplyTransaction(TQXTransaction *value) override;
    void AttachDatabase() override;

    static const QString SavePointName;

protected:
    explicit TDMObjektAlsPartei(QObject *owner = nullptr);
    friend class TDMFIBVater;

    // Puts the twelve moving queries and the three datasets, which always
    // follow the update transaction, on `value`.
    void SetConversionTransaction(TQXTransaction *value);

private:
    TQXQuery *makeQuery(const char *name, const QStringList &lines);
    TQXDataSet *makeDataSet(const char *name, const QStringList &select, bool loadToMem);
    // The outcome of `step` failed by `error`, whose cause goes to the error
    // service as an error of `component`.
    TConversionOutcome stepFailed(TConversionStep step, const QString &message, const std::exception &error,
                                  QObject *component);
    // Appends and posts the new party; `parteiId` gets the ID drawn for it.
    // Nothing of a refused row stays.
    TConversionOutcome createParty(const QString &ziel, const QString &stiege, const QString &geschoss,
                                   const QString &tuer, int lfdNr, const QString &kunde, int bewohner,
                                   int &parteiId);
    // Locks the source row; fails when another transaction holds it or it is
    // gone.
    TConversionOutcome lockSource(int id);
    // The steps of conversionSteps(), one after the other, up to the first
    // that fails.
    TConversionOutcome moveRows(const QString &alteNummer, const QString &nummer, const QString &kunde,
                                int parteiId, int zielId, int lfdNr);
    TConversionOutcome deleteSource(const QString &alteNummer);
    // Runs one of Recorder's calls as a step of its own.
    TConversionOutcome recordStep(const std::function<void()> &record);
    // Back to the savepoint, or, when that fails, the whole transaction
    // (false).
    bool undoConversion(QXSavePointGuard &savePoint, bool partyPosted);
    // Runs the step's move; when a designation clashes in the target, renames
    // the clashing designations and moves once more. The rows moved.
    int moveWithRename(const TConversionStepDef &step, const QString &quelle, const QString &ziel, int lfdNr);

    TConversionCounts m_counts;
    QStringList m_renamed;
    int m_partyId = 0;
};
