#pragma once

#include "conversion/ConversionDetails.h"
#include "conversion/ConversionOutcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ConversionJournal;
class TDMObjektAlsPartei;
class TQXQuery;

// What taking back a saved conversion would do, read without changing
// anything, or why it cannot be done.
struct TRevertCheck
{
    // Empty when the revert is possible; otherwise the message that refuses
    // it, naming the tables and the rows that changed.
    QString Refusal;
    // Rows that go back per table of movedTables().
    QList<int> Rows;
    // Designations that get their old name again ("Rauchfang 3-A -> A").
    QStringList Restored;
    // The source object gets its old ID again (else a new one: the old is
    // taken by another object).
    bool KeepsID = true;

    bool Possible() const { return Refusal.isEmpty(); }
};

// Takes back a saved conversion from its details: re-creates the source
// object with its number (and its ID where free), moves every recorded row
// back with the values it had, restores renamed designations and deletes the
// party, in the conversion module's transaction. Refused, with nothing
// written, when anything the conversion made has changed since.
class ConversionRevert : public QObject
{
    Q_OBJECT
public:
    explicit ConversionRevert(TDMObjektAlsPartei *module);

    // The details of the conversion that made party `partyId` in `database`,
    // from `journal` and the details beside it; nullopt with the message in
    // `error` when there is no such entry, it was taken back already, it was
    // saved without details, or they cannot be read.
    static std::optional<TConversionDetails> Load(const ConversionJournal &journal, int partyId,
                                                  const QString &database, QString &error);

    // Read-only: whether the revert is still possible and what it would do.
    TRevertCheck Check(const TConversionDetails &details);
    // The revert under the savepoint "SPR": writes, each write guarded by
    // what the conversion left (a refusal then says what the check finds).
    // When it is refused or fails, nothing of it is left (the savepoint rolled
    // back; when even that fails, the whole transaction: TransactionLost).
    TConversionOutcome Revert(const TConversionDetails &details);

    // The text of a check for the operator, as lines of plain text, and as
    // rich text like the preview's.
    static QStringList describeLines(const TConversionDetails &details, const TRevertCheck &check);
    static QString describe(const TConversionDetails &details, const TRevertCheck &check);

    // The designations the revert gives their old names ("Rauchfang 3-A -> A").
    static QStringList restoredDesignations(const TConversionDetails &details);

    static const QString SavePointName;

private:
    // Current values of the target's rows: (table, ID) -> values.
    QHash<std::pair<int, int>, QStringList> currentRows(const QString &ziel);
    QStringList objectColumns();
    void restore(const TConversionDetails &details);
    int newID();

    TDMObjektAlsPartei *m_module;
    TQXQuery *m_party;
    TQXQuery *m_objects;
    TQXQuery *m_rows;
    TQXQuery *m_partyRows;
    TQXQuery *m_catalog;
    TQXQuery *m_newId;
    TQXQuery *m_deleteParty;
    // Prepared on first use: the object's insert, each table's update.
    TQXQuery *m_insert = nullptr;
    QList<TQXQuery *> m_updates;
    QStringList m_objectColumns;
};
