/*
 * Undoes a saved conversion of an object into a party, inside the transaction of the conversion
 * module. Load turns a journal entry into the recorded details, which Check compares with the
 * database without writing and Revert uses to write everything back. Revert does not depend on an
 * earlier Check: restore guards its own writes, and Check is run afterwards to word a refusal. The
 * position of a table in movedTables() ties the parts together, as it indexes recorded rows, query
 * results, update statements and counters alike. Prepared queries and the object's column list
 * stay with the instance between calls, while describeLines and describe only format a finished
 * check.
 */
#include "conversion/ConversionRevert.h"

#include "conversion/ConversionJournal.h"
#include "conversion/DatenObjektAlsPartei.h"
#include "db/QXError.h"
#include "db/QXQuery.h"
#include "db/QXSavePointGuard.h"
#include "db/QXTransaction.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

// Revert opens its savepoint under this name, so a failed revert can be undone without losing
// earlier work in the same transaction.
const QString ConversionRevert::SavePointName = QStringLiteral("SPR");

namespace {

// A revert that finds the database other than its check did.
class RevertRefused : public std::runtime_error
{
public:
    // The message is stored as UTF-8 and Revert reads it back with fromStdString, so umlauts
    // survive the trip through what().
    explicit RevertRefused(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Gives "RAUCHFANG 1 Zeile" for one row and "RAUCHFANG 3 Zeilen" for three.
QString rowsText(const QString &table, int rows)
{
    return QStringLiteral("%1 %2 %3")
        .arg(table)
        .arg(rows)
        .arg(rows == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"));
}

// The label of a table in the operator's texts ("Rauchfang").
QString tableLabel(const QString &table)
{
    // The general rule keeps the first letter and lowers the rest, so RAUCHFANG becomes
    // "Rauchfang"; it could not produce the umlaut, hence the special case.
    return table == u"FEUERSTAETTE" ? QStringLiteral("Feuerstätte") : table.left(1) + table.mid(1).toLower();
}

// Returns -1 for a table without a BEZEICHNUNG column, so callers must test the result before they
// index a row's values with it.
qsizetype designationColumn(int table) { return movedTables()[table].Columns.indexOf(u"BEZEICHNUNG"); }

// The tables whose rows may belong to a party, with the column.
QList<std::pair<int, QString>> partyColumns()
{
    QList<std::pair<int, QString>> result;
    // The table's index is kept with the column because the party query returns it as a constant,
    // which lets Check match its rows with recorded ones.
    for (int t = 0; t < movedTables().size(); ++t)
        if (movedTables()[t].Columns.contains(u"PARTEIID"))
            result.append({t, QStringLiteral("PARTEIID")});
    return result;
}

// Ends in a colon and has no line break, so callers add the newline and the reasons. Revert's
// refusals and those of Check start with the same sentence this way.
QString refusalHead(const TConversionDetails &details)
{
    return QStringLiteral("Die Umwandlung %1 -> %2 (Partei %3) kann nicht zurückgenommen werden:")
        .arg(details.Quelle.trimmed(), details.Ziel.trimmed())
        .arg(details.PartyID);
}

} // namespace

ConversionRevert::ConversionRevert(TDMObjektAlsPartei *module)
    : QObject(module)
    , m_module(module)
{
    setObjectName(QStringLiteral("ConversionRevert"));
    // No transaction is passed to the queries here; the methods set the module's transaction on a
    // query before they run it.
    m_party = helperQuery(this, QStringLiteral("SELECT OBJEKT FROM PARTEI WHERE ID=:ID"));
    // One round trip answers two questions: is the old number in use, and is the old ID in use. An
    // object matching both comes back twice, so readers must look at NUMMER to tell which question
    // a row answers.
    m_objects = helperQuery(this, QStringLiteral("SELECT ID, NUMMER FROM Objekt WHERE NUMMER=:NUMMER\n"
                                                 "UNION ALL\nSELECT ID, NUMMER FROM Objekt WHERE ID=:ID"));
    m_rows = helperQuery(this, ConversionRecorder::rowsStatement());
    // Every SELECT puts its table index in the first column and the row's key in the second,
    // because keys of different tables may coincide in the combined result.
    QStringList partyRows;
    for (const auto &[table, column] : partyColumns())
        partyRows << QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4=:PARTEI")
                         .arg(table)
                         .arg(movedTables()[table].Key, movedTables()[table].Table, column);
    m_partyRows = helperQuery(this, partyRows.join(QStringLiteral("\nUNION ALL\n")));
    // System table names are blank-padded CHAR values in Firebird; without TRIM they would match
    // neither the name pattern in objectColumns nor the saved names.
    m_catalog =
        helperQuery(this, QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS\n"
                                         "WHERE RDB$RELATION_NAME='OBJEKT' ORDER BY RDB$FIELD_POSITION"));
    // RDB$DATABASE has exactly one row, so the generator advances once per run. Generators stand
    // outside transactions: an ID drawn for a revert that is rolled back is not given out again.
    m_newId = helperQuery(this, QStringLiteral("SELECT GEN_ID(G$ID, 1) FROM RDB$DATABASE"));
    // The condition on OBJEKT makes the deletion miss a party that has since moved to another
    // object; restore notices this by the affected row count.
    m_deleteParty = helperQuery(this, QStringLiteral("DELETE FROM PARTEI WHERE ID=:ID AND OBJEKT=:OBJEKT"));
}

// Reads the values in the order of the table's Columns, the order in which the recorded After
// lists are kept, so Check can compare whole lists. A row has its table index in field 0, its key
// in field 1 and its values from field 2 on.
QHash<std::pair<int, int>, QStringList> ConversionRevert::currentRows(const QString &ziel)
{
    QHash<std::pair<int, int>, QStringList> rows;
    m_rows->SetTransaction(m_module->Transaction());
    m_rows->ParamByName(QStringLiteral("NUMMER")).SetAsString(ziel);
    for (m_rows->ExecQuery(); !m_rows->Eof(); m_rows->Next()) {
        const int table = m_rows->Fields(0).AsInteger();
        QStringList values;
        // Bounded by the columns of the row's own table, since the tables in this result need not
        // have the same number of them.
        for (qsizetype c = 0; c < movedTables()[table].Columns.size(); ++c) {
            const TQXSQLVar &field = m_rows->Fields(int(c) + 2);
            values << (field.IsNull() ? QString() : field.AsString());
        }
        rows.insert({table, m_rows->Fields(1).AsInteger()}, values);
    }
    m_rows->Close();
    return rows;
}

// The tests run from the cheapest to the file read: entry found, not yet taken back, details
// recorded, file readable, file and entry in agreement. The first that fails decides the message.
std::optional<TConversionDetails> ConversionRevert::Load(const ConversionJournal &journal, int partyId,
                                                         const QString &database, QString &error)
{
    const std::optional<TJournalEntry> entry = journal.find(partyId, database, error);
    if (!entry)
        return std::nullopt;
    const QString head = QStringLiteral("Die Umwandlung %1 -> %2 (Partei %3)")
                             .arg(entry->Quelle.trimmed(), entry->Ziel.trimmed())
                             .arg(partyId);
    if (entry->Reverted) {
        error = head + QStringLiteral(" wurde schon zurückgenommen.");
        return std::nullopt;
    }
    if (entry->DetailsFile.isEmpty()) {
        error = head
                + QStringLiteral(" kann nicht zurückgenommen werden: sie wurde ohne die Angaben "
                                 "gespeichert, die dafür nötig sind (vor dieser Programmversion).");
        return std::nullopt;
    }
    // Kept apart from error so that the sentence naming the conversion can be put in front of
    // whatever the reader reports.
    QString reason;
    std::optional<TConversionDetails> details =
        ConversionDetailsFile::read(journal.detailsFolder(), entry->DetailsFile, partyId, reason);
    // The party number alone does not prove that file and entry belong together. Details with
    // another source or target are dropped here, since a revert from them would write to the wrong
    // objects.
    if (details && (details->Quelle != entry->Quelle || details->Ziel != entry->Ziel)) {
        details.reset();
        reason = QStringLiteral("Die Angaben passen nicht zum Eintrag im Umwandlungsjournal.");
    }
    if (!details)
        error = head + QStringLiteral(" kann nicht zurückgenommen werden:\n") + reason;
    return details;
}

// Compares the two recorded values and not the database: a row with Before "A" and After "3-A" is
// listed as "3-A -> A", while one the conversion did not rename is left out.
QStringList ConversionRevert::restoredDesignations(const TConversionDetails &details)
{
    QStringList restored;
    for (const TMovedRow &row : details.Rows) {
        const qsizetype c = designationColumn(row.Table);
        if (c >= 0 && row.Before[c] != row.After[c])
            restored << QStringLiteral("%1 %2 -> %3")
                            .arg(tableLabel(movedTables()[row.Table].Table), row.After[c], row.Before[c]);
    }
    return restored;
}

// Gathers all reasons instead of stopping at the first, so the operator sees everything that
// stands in the way at once. An empty Refusal at the end is what makes Possible() true.
TRevertCheck ConversionRevert::Check(const TConversionDetails &details)
{
    TRevertCheck check;
    check.Rows = details.rowsPerTable();
    check.Restored = restoredDesignations(details);
    QStringList reasons;
    TQXTransaction *transaction = m_module->Transaction();

    m_party->SetTransaction(transaction);
    m_party->ParamByName(QStringLiteral("ID")).SetAsInteger(details.PartyID);
    m_party->ExecQuery();
    // End of data is tested before the field is read, and the object number is copied out before
    // the query is closed.
    const bool partyFound = !m_party->Eof();
    const QString partyObject = partyFound ? m_party->Fields(0).AsString() : QString();
    m_party->Close();
    if (!partyFound)
        reasons << QStringLiteral("Die Partei %1 gibt es nicht mehr (schon zurückgenommen oder gelöscht).")
                       .arg(details.PartyID);
    else if (partyObject != details.Ziel)
        reasons << QStringLiteral("Die Partei %1 gehört nicht mehr zum Objekt %2.")
                       .arg(details.PartyID)
                       .arg(details.Ziel.trimmed());

    // Stays 0 when the saved row has no ID entry. Check does not compare the saved columns with
    // the catalog; restore does that before it writes.
    int oldId = 0;
    for (const auto &[name, value] : details.SourceRow)
        if (name == u"ID")
            oldId = value.toInt();
    m_objects->SetTransaction(transaction);
    m_objects->ParamByName(QStringLiteral("NUMMER")).SetAsString(details.Quelle);
    m_objects->ParamByName(QStringLiteral("ID")).SetAsInteger(oldId);
    for (m_objects->ExecQuery(); !m_objects->Eof(); m_objects->Next()) {
        // A row with the old number rules out the revert, so the loop can end. Otherwise the row
        // was found by its ID alone, which merely costs the source object its old ID.
        if (m_objects->Fields(1).AsString().trimmed() == details.Quelle.trimmed()) {
            reasons << QStringLiteral("Die Objektnummer %1 ist inzwischen an ein anderes Objekt vergeben.")
                           .arg(details.Quelle.trimmed());
            break;
        }
        check.KeepsID = false;
    }
    m_objects->Close();

    // Every moved row with exactly the values the conversion gave it.
    const QHash<std::pair<int, int>, QStringList> current = currentRows(details.Ziel);
    // One counter per table, so the message can give the number of rows for each table rather than
    // list them singly.
    QList<int> changed(movedTables().size(), 0);
    // The pair of table index and key is needed, as the same ID may occur in two tables.
    QSet<std::pair<int, int>> moved;
    for (const TMovedRow &row : details.Rows) {
        moved.insert({row.Table, row.ID});
        const auto found = current.constFind({row.Table, row.ID});
        // A row no longer among the target's rows counts as changed, just like one with a
        // different value.
        if (found == current.constEnd() || *found != row.After)
            ++changed[row.Table];
    }
    // No row of the party but those the conversion moved.
    QList<int> added(movedTables().size(), 0);
    // Without the party the missing party is already a reason, and looking for rows below it would
    // add nothing.
    if (partyFound) {
        m_partyRows->SetTransaction(transaction);
        m_partyRows->ParamByName(QStringLiteral("PARTEI")).SetAsInteger(details.PartyID);
        for (m_partyRows->ExecQuery(); !m_partyRows->Eof(); m_partyRows->Next()) {
            const std::pair<int, int> key{m_partyRows->Fields(0).AsInteger(),
                                          m_partyRows->Fields(1).AsInteger()};
            // A row added under the party after the conversion has no recorded earlier state to go
            // back to, and it would lose its party when that is deleted.
            if (!moved.contains(key))
                ++added[key.first];
        }
        m_partyRows->Close();
    }
    QStringList changedTexts, addedTexts;
    for (int t = 0; t < movedTables().size(); ++t) {
        if (changed[t] > 0)
            changedTexts << rowsText(movedTables()[t].Table, changed[t]);
        if (added[t] > 0)
            addedTexts << rowsText(movedTables()[t].Table, added[t]);
    }
    if (!changedTexts.isEmpty())
        reasons << QStringLiteral("Seit der Umwandlung geändert: %1.")
                       .arg(changedTexts.join(QStringLiteral(", ")));
    if (!addedTexts.isEmpty())
        reasons << QStringLiteral("Neu unter der Partei %1: %2.")
                       .arg(details.PartyID)
                       .arg(addedTexts.join(QStringLiteral(", ")));
    if (!reasons.isEmpty())
        check.Refusal = refusalHead(details) + u'\n' + reasons.join(u'\n');
    return check;
}

// The list is read once and then kept for the life of this object, which also keeps it in step
// with the prepared insert built from it.
QStringList ConversionRevert::objectColumns()
{
    if (m_objectColumns.isEmpty()) {
        m_catalog->SetTransaction(m_module->Transaction());
        // These names go unquoted into the INSERT, so just plain upper-case identifiers are taken.
        // A column with any other name is left out, and restore then refuses if the saved row
        // contains it.
        static const QRegularExpression plainName(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
        for (m_catalog->ExecQuery(); !m_catalog->Eof(); m_catalog->Next())
            if (const QString name = m_catalog->Fields(0).AsString(); plainName.match(name).hasMatch())
                m_objectColumns << name;
        m_catalog->Close();
    }
    return m_objectColumns;
}

int ConversionRevert::newID()
{
    m_newId->SetTransaction(m_module->Transaction());
    m_newId->ExecQuery();
    const int id = m_newId->Fields(0).AsInteger();
    m_newId->Close();
    return id;
}

// The order matters: the object is created before the rows that go back to it, and the party is
// deleted last, when the moved rows have let go of it. Failures leave by exception with part of
// the writes done, so the caller must hold a savepoint and roll it back.
void ConversionRevert::restore(const TConversionDetails &details)
{
    TQXTransaction *transaction = m_module->Transaction();
    // The object's row as it was, by the columns the database has now: the
    // names in the details never reach a statement.
    const QStringList columns = objectColumns();
    // Values are looked up by name because the order in the details need not be the order in the
    // catalog. The comparison below works both ways: a column added since the conversion refuses
    // the revert just as a dropped one does.
    QMap<QString, QVariant> values;
    for (const auto &[name, value] : details.SourceRow)
        values.insert(name, value);
    if (QSet<QString>(columns.begin(), columns.end()) != QSet<QString>(values.keyBegin(), values.keyEnd()))
        throw RevertRefused(refusalHead(details)
                            + QStringLiteral("\nDie Spalten des Objekts in der Datenbank sind andere als bei "
                                             "der Umwandlung."));
    const int oldId = values.value(QStringLiteral("ID")).toInt();
    // Its number free, its ID where free.
    bool keepsId = true;
    // Looked up again here because Revert calls this method without a Check before it.
    m_objects->SetTransaction(transaction);
    m_objects->ParamByName(QStringLiteral("NUMMER")).SetAsString(details.Quelle);
    m_objects->ParamByName(QStringLiteral("ID")).SetAsInteger(oldId);
    bool numberTaken = false;
    for (m_objects->ExecQuery(); !m_objects->Eof(); m_objects->Next()) {
        numberTaken = numberTaken || m_objects->Fields(1).AsString().trimmed() == details.Quelle.trimmed();
        // Set for a row found by number as well, which does no harm since that case throws below.
        keepsId = false;
    }
    m_objects->Close();
    if (numberTaken)
        throw RevertRefused(
            refusalHead(details)
            + QStringLiteral("\nDie Objektnummer %1 ist inzwischen an ein anderes Objekt vergeben.")
                  .arg(details.Quelle.trimmed()));
    // A new ID is drawn only when the old one is in use, so an ordinary revert does not advance
    // the generator.
    const int id = keepsId ? oldId : newID();
    // Parameters are named by position, not by column: columns ID and NUMMER give "INSERT INTO
    // Objekt (ID, NUMMER) VALUES (:C0, :C1)". The loop that fills them must therefore run over the
    // same list.
    if (!m_insert) {
        QStringList params;
        for (int c = 0; c < columns.size(); ++c)
            params << QStringLiteral(":C%1").arg(c);
        m_insert = helperQuery(
            this, QStringLiteral("INSERT INTO Objekt (%1) VALUES (%2)")
                      .arg(columns.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))));
    }
    m_insert->SetTransaction(transaction);
    for (int c = 0; c < columns.size(); ++c)
        m_insert->ParamByName(QStringLiteral("C%1").arg(c))
            .SetValue(columns[c] == u"ID" ? QVariant(id) : values.value(columns[c]));
    m_insert->ExecQuery();

    // Every row back, by one prepared statement per table; each changes its
    // row only while it still has the values the conversion gave it.
    if (m_updates.isEmpty()) {
        // Appended in the order of movedTables(), so a recorded row's Table index picks its
        // statement directly. B parameters carry the values to write, A parameters those that must
        // still be there.
        for (const TMovedTable &table : movedTables()) {
            QStringList sets, conditions;
            for (int c = 0; c < table.Columns.size(); ++c) {
                sets << QStringLiteral("%1=:B%2").arg(table.Columns[c]).arg(c);
                // A plain "=" is never true for NULL, so a row with an empty column would wrongly
                // count as changed; this comparison treats two NULLs as equal.
                conditions << QStringLiteral("%1 IS NOT DISTINCT FROM :A%2").arg(table.Columns[c]).arg(c);
            }
            m_updates << helperQuery(this, QStringLiteral("UPDATE %1 SET %2 WHERE %3=:KEY AND %4")
                                               .arg(table.Table, sets.join(QStringLiteral(", ")), table.Key,
                                                    conditions.join(QStringLiteral(" AND "))));
        }
    }
    // Misses are counted through to the end instead of thrown at once, so the message covers all
    // tables. The rows already written are undone by the savepoint.
    QList<int> changed(movedTables().size(), 0);
    for (const TMovedRow &row : details.Rows) {
        const TMovedTable &table = movedTables()[row.Table];
        // A copy, because the reference to the object may have to be altered while the recorded
        // details stay as they are.
        QStringList before = row.Before;
        // Defects and notes of the object itself follow it to its new ID.
        const qsizetype record = table.Columns.indexOf(u"DATENSATZ");
        const qsizetype kind = table.Columns.indexOf(u"TABELLE");
        // With old ID 57 taken and 912 drawn, a row of this kind whose DATENSATZ was "57" is
        // written back with "912"; references to other records keep their value. The guard values
        // in After are not touched, as they describe what the conversion left.
        if (!keepsId && record >= 0 && kind >= 0 && before[kind] == u"100001"
            && before[record] == QString::number(oldId))
            before[record] = QString::number(id);
        TQXQuery *update = m_updates[row.Table];
        update->SetTransaction(transaction);
        update->ParamByName(QStringLiteral("KEY")).SetAsInteger(row.ID);
        for (int c = 0; c < table.Columns.size(); ++c) {
            TQXSQLVar &b = update->ParamByName(QStringLiteral("B%1").arg(c));
            TQXSQLVar &a = update->ParamByName(QStringLiteral("A%1").arg(c));
            // A null string stands for a database NULL and must be cleared, not written as an
            // empty text. The same holds for the guard value in the next line.
            before[c].isNull() ? b.Clear() : b.SetAsString(before[c]);
            row.After[c].isNull() ? a.Clear() : a.SetAsString(row.After[c]);
        }
        update->ExecQuery();
        // The key and all guard values must match, so zero affected rows means the row is gone or
        // at least one of its columns has changed.
        if (update->RowsAffected() != 1)
            ++changed[row.Table];
    }
    QStringList changedTexts;
    for (int t = 0; t < changed.size(); ++t)
        if (changed[t] > 0)
            changedTexts << rowsText(movedTables()[t].Table, changed[t]);
    if (!changedTexts.isEmpty())
        throw RevertRefused(refusalHead(details)
                            + QStringLiteral("\nSeit der Umwandlung geändert: %1.")
                                  .arg(changedTexts.join(QStringLiteral(", "))));

    m_deleteParty->SetTransaction(transaction);
    m_deleteParty->ParamByName(QStringLiteral("ID")).SetAsInteger(details.PartyID);
    m_deleteParty->ParamByName(QStringLiteral("OBJEKT")).SetAsString(details.Ziel);
    m_deleteParty->ExecQuery();
    if (m_deleteParty->RowsAffected() != 1)
        throw RevertRefused(refusalHead(details)
                            + QStringLiteral("\nDie Partei %1 gibt es nicht mehr.").arg(details.PartyID));
}

TConversionOutcome ConversionRevert::Revert(const TConversionDetails &details)
{
    TQXTransaction *transaction = m_module->Transaction();
    // Must come before the savepoint, which can only be set in an active transaction.
    transaction->ensureActive();
    QXSavePointGuard savePoint(*transaction, SavePointName);
    TConversionOutcome outcome;
    // The writes guard themselves (each row only with the values the
    // conversion gave it, the number and the party as they were); only a
    // refusal asks the check what changed.
    try {
        restore(details);
        // Releasing the savepoint keeps the writes in the transaction but does not commit them;
        // that remains with the caller.
        savePoint.release();
        return TConversionOutcome::done();
    } catch (const RevertRefused &e) {
        // This handler has to stand before the one for std::exception, from which RevertRefused
        // descends. Its text already carries the opening sentence, which the other handlers add
        // themselves.
        outcome = TConversionOutcome::failed(TConversionStep::Revert, QString::fromStdString(e.what()));
    } catch (const EQXDatabaseError &e) {
        // Known kinds of database error are put into the operator's words by what they mean at
        // this point; the rest keep the database's own text.
        QString reason;
        switch (e.category()) {
        case EQXDatabaseError::Category::Lock:
            reason = QStringLiteral("Ein Datensatz der Umwandlung wird gerade an einem anderen Arbeitsplatz "
                                    "bearbeitet.");
            break;
        case EQXDatabaseError::Category::Unique:
            reason = QStringLiteral("Die Objektnummer %1 ist inzwischen an ein anderes Objekt vergeben.")
                         .arg(details.Quelle.trimmed());
            break;
        // Deleting the party while other rows still refer to it is refused by the foreign key, and
        // that is how this case is worded.
        case EQXDatabaseError::Category::ForeignKey:
            reason = QStringLiteral("Unter der Partei %1 gibt es neue Zeilen.").arg(details.PartyID);
            break;
        default:
            reason = QString::fromUtf8(e.what());
            break;
        }
        outcome =
            TConversionOutcome::failed(TConversionStep::Revert, refusalHead(details) + u'\n' + reason, e);
    } catch (const std::exception &e) {
        outcome = TConversionOutcome::failed(TConversionStep::Revert,
                                             refusalHead(details) + u'\n' + QString::fromUtf8(e.what()), e);
    }
    try {
        savePoint.rollBack();
    } catch (const std::exception &e) {
        // Half a revert must never reach a later commit.
        qWarning().noquote() << "could not undo the revert:" << e.what();
        // Set before the full rollback is tried, so the caller learns that the transaction is lost
        // even if that rollback throws too.
        outcome.TransactionLost = true;
        try {
            transaction->Rollback();
        } catch (const std::exception &rollbackError) {
            qWarning().noquote() << "could not roll back:" << rollbackError.what();
        }
        return outcome;
    }
    // Nothing written: the check says what stands in the way, where it can.
    if (outcome.Category != EQXDatabaseError::Category::Lock) {
        // Runs after the savepoint is rolled back, so Check sees the data as it was before this
        // attempt. A lock is left out because its message already names the cause.
        try {
            // The message from the failed write stands when Check finds no obstacle, for example
            // when the object's columns differ, which Check does not test.
            if (const TRevertCheck check = Check(details); !check.Possible())
                outcome.Message = check.Refusal;
        } catch (const std::exception &e) {
            // A failing check is only logged, so it cannot hide the original failure held in
            // outcome.
            qWarning().noquote() << "no reason for the refused revert:" << e.what();
        }
    }
    return outcome;
}

// The first line is always the heading, and describe relies on that when it formats it separately.
// For a refused check the remaining lines are the refusal's own, split at its line breaks.
QStringList ConversionRevert::describeLines(const TConversionDetails &details, const TRevertCheck &check)
{
    QStringList lines{QStringLiteral("Zurücknehmen: %1 -> %2 (Partei %3)")
                          .arg(details.Quelle.trimmed(), details.Ziel.trimmed())
                          .arg(details.PartyID)};
    if (!check.Possible())
        return lines + check.Refusal.split(u'\n');
    lines << QStringLiteral("Objekt %1 wird wieder angelegt%2.")
                 .arg(details.Quelle.trimmed(),
                      check.KeepsID ? QString() : QStringLiteral(" (mit neuer ID, die alte ist vergeben)"));
    QStringList rows;
    // value(t) yields 0 when Rows has fewer entries than there are tables, so the direct access in
    // the next lines happens only for an index that exists.
    for (int t = 0; t < movedTables().size(); ++t)
        if (check.Rows.value(t) > 0)
            rows << QStringLiteral("%1 %2").arg(tableLabel(movedTables()[t].Table)).arg(check.Rows[t]);
    lines << (rows.isEmpty() ? QStringLiteral("Keine Zeilen gehen zurück.")
                             : QStringLiteral("Zurück zu %1: %2")
                                   .arg(details.Quelle.trimmed(), rows.join(QStringLiteral(", "))));
    for (const QString &restored : check.Restored)
        lines << QStringLiteral("Umbenennung zurück: %1").arg(restored);
    return lines << QStringLiteral("Die Partei %1 wird gelöscht.").arg(details.PartyID);
}

QString ConversionRevert::describe(const TConversionDetails &details, const TRevertCheck &check)
{
    QStringList lines = describeLines(details, check);
    // Escaping comes first so that designations from the database cannot act as markup. It turns
    // "->" into "-&gt;", which is why the arrow is searched for in that form.
    for (QString &line : lines)
        line = line.toHtmlEscaped().replace(QStringLiteral("-&gt;"), QStringLiteral("→"));
    lines[0] = QStringLiteral("<b>%1</b>").arg(lines[0]);
    // A refusal is shown in red below the bold heading; the heading is left out of the coloured
    // part by starting at the second line.
    if (!check.Possible())
        return lines[0]
               + QStringLiteral("<br><span style=\"color:#b00000\">%1</span>")
                     .arg(lines.mid(1).join(QStringLiteral("<br>")));
    return lines.join(QStringLiteral("<br>"));
}
