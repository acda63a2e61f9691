#pragma once

#include "conversion/DatenObjektAlsPartei.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class TQXQuery;

// A chimney or appliance designation that the conversion renames because the
// target already has it.
struct TPreviewRename
{
    QString Table; // RAUCHFANG or FEUERSTAETTE
    QString From;
    QString To;
    // The new designation is taken as well, or too long: the conversion fails.
    bool StillClashes = false;

    bool operator==(const TPreviewRename &) const = default;
};

// A table holding a reference to objects that the conversion does not
// re-point, with the source's rows in it.
struct TLeftBehindRows
{
    QString Table;
    QString Column;
    // Rows of the source; -1 when the table's name cannot be put into a
    // statement and its rows cannot be counted.
    int Rows = 0;
    // A foreign key refuses the deletion of the source (the conversion fails
    // at its last step); otherwise the rows would be orphaned, deleted or
    // cleared with the source, and the conversion is refused beforehand.
    bool BlocksDelete = false;

    bool operator==(const TLeftBehindRows &) const = default;
};

// What a conversion of `Source` into a party of `Target` would do, read
// without changing anything.
struct TConversionImpact
{
    bool SourceFound = false;
    bool TargetFound = false;
    bool SameObject = false;
    // The numbers as the database spells them.
    QString Source;
    QString Target;
    // The rows the conversion would report.
    TConversionCounts Counts;
    QList<TPreviewRename> Renames;
    // The target has a party with the door already and a unique key refuses a
    // second one.
    bool DoorTaken = false;
    // The door does not fit into the party's door column.
    bool DoorTooLong = false;
    // Every table the conversion leaves behind, with the source's rows.
    QList<TLeftBehindRows> LeftBehind;

    // The conversion would not reach its end (a clash, a taken door, rows
    // that keep or lose the source).
    bool WouldFail() const;
};

// A table whose rows refer to objects without the conversion re-pointing
// them, as the database's catalog describes it.
struct TUnconvertedReference
{
    QString Table;
    QString Column;
    // NUMMER or ID of Objekt.
    QString ObjectColumn;
    // The foreign key's delete rule; empty without a foreign key.
    QString DeleteRule;

    bool BlocksDelete() const;
    bool operator==(const TUnconvertedReference &) const = default;
};

// Read-only look ahead of a conversion on the conversion module's
// transaction: the same lookups, the same rows, the same rename rule, every
// statement on an index. Also the guard against tables the conversion does
// not know: their references are read from the catalog once, on first use.
class ConversionPreview : public QObject
{
    Q_OBJECT
public:
    explicit ConversionPreview(TDMObjektAlsPartei *module);

    TConversionImpact Read(const QString &quelle, const QString &ziel, const QString &tuer, int lfdNr);

    // The references the conversion leaves behind (catalog read on first use).
    const QList<TUnconvertedReference> &UnconvertedReferences();

    // The message refusing a conversion of the source that would leave rows
    // without their object; empty when nothing stops it. The source is the
    // object as stored.
    QString Refusal(const QString &alteNummer, int quelleId);

    // The first Read made ready ahead of time, a round trip a call: the
    // catalog's statement prepared, the catalog read, the preview's statement
    // prepared. false when there was nothing left to do.
    bool Prepare();

    // The statements run by Read (after its first call), for checking plans.
    QList<TQXQuery *> Statements() const;

private:
    void readCatalog();
    QList<TLeftBehindRows> leftBehind(const QString &alteNummer, int quelleId);
    static void setLeftBehindParams(TQXQuery *query, const QString &alteNummer, int quelleId);
    // The rows left behind, read from `query`'s columns from `firstColumn` on
    // (the references whose rows cannot be counted have no column).
    QList<TLeftBehindRows> leftBehindRows(TQXQuery *query, int firstColumn);
    // The renames, from the designations of source and target (rows of
    // table, object and designation).
    void readDesignations(TConversionImpact &impact, const QList<QStringList> &rows, int lfdNr);

    TDMObjektAlsPartei *m_module;
    bool m_catalogRead = false;
    bool m_doorIsUnique = false;
    // Sizes of the door and of the designations (RAUCHFANG, FEUERSTAETTE).
    int m_doorSize = 0;
    QMap<QString, int> m_designationSizes;
    QList<TUnconvertedReference> m_references;
    // Everything Read reads, in one statement.
    TQXQuery *m_catalog = nullptr;
    TQXQuery *m_lookAhead = nullptr;
    // What the conversion would leave behind, for the guard; the look ahead
    // reads the same with its counts.
    TQXQuery *m_leftBehind = nullptr;
};
