#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TQXQuery;
class TQXTransaction;

// Objects that should be parties of another object: the same building
// entered twice, or a flat entered as an object of its own ("Fabriksgasse
// 14/8" beside "Fabriksgasse 14"). Found by the occupant's address: the
// same postcode and place, the same street after normalisation and the same
// house number.

// Street and place names as they compare: letter case, blanks, hyphens and
// dots do not count, "ä" is "ae" (and so on), "ß" is "ss", "Straße",
// "Strasse", "Str." and "str." are one word, as are "Gasse" and "G.",
// "Platz" and "Pl.", "Sankt" and "St.".
QString normalizedName(const QString &name);

// A house number text (the occupant's HNR followed by HNRTXT) read as the
// building's number and, when it names a flat, staircase, floor and door:
// "14", "14a" and "12-14" are buildings; "14/8", "14/2/8", "14/1/2/8",
// "14 Top 8" and "14/Tür 8" are flats of the building 14.
struct THouseNumber
{
    // The building's number, normalised ("14a"); empty when the text does
    // not start with one.
    QString House;
    bool Flat = false;
    QString Stiege;
    QString Geschoss;
    QString Tuer;
    // A text after the number that is neither a letter, a range nor a flat:
    // the object is not compared with others.
    bool Unreadable = false;

    bool operator==(const THouseNumber &) const = default;
};
THouseNumber parseHouseNumber(const QString &text);

enum class TCandidateReason {
    SameAddress, // "gleiche Adresse"
    Flat,        // "Wohnung 8 im Haus 14"
    Spelling     // "Schreibweise"
};

// One proposal: convert Quelle into a party of Ziel.
struct TCandidate
{
    QString Quelle;
    QString Ziel;
    QString Tuer;
    QString Stiege;
    QString Geschoss;
    TCandidateReason Reason = TCandidateReason::SameAddress;
    // "gleiche Adresse", "Wohnung 8 im Haus 14", "Schreibweise".
    QString ReasonText;
    // 0 to 100: how sure the proposal is.
    int Score = 0;
    QString Plz;
    QString Ort;
    // The addresses as entered ("Fabriksgasse 14/8").
    QString QuelleAdresse;
    QString ZielAdresse;
    // Why the conversion would refuse it (the source has parties of its own,
    // the door is taken in the target); empty when nothing stops it.
    QString Hinweis;

    bool Refused() const { return !Hinweis.isEmpty(); }
    // The name of the reason for filtering ("Wohnung" for every flat).
    static QString reasonName(TCandidateReason reason);
};

// One object as the search reads it, for proposing without the database.
struct TCandidateObject
{
    int Id = 0;
    QString Nummer;
    QString Strasse;
    QString Plz;
    QString Ort;
    QString HausNr;     // HNR followed by HNRTXT
    QStringList Tueren; // doors of its parties
};

// The proposals for a set of objects, ordered by place, street and house.
QList<TCandidate> proposeCandidates(const QList<TCandidateObject> &objects);

// The search on the database, in steps so that a window stays responsive:
// every object with its occupant's address is read once (objects without
// occupant, address or place are left out, as in the converter's lists),
// then the parties' doors; only what comparing needs is kept per object.
// Runs in `transaction` (started when needed) and sees what it sees.
class CandidateSearch
{
public:
    explicit CandidateSearch(TQXTransaction *transaction);
    ~CandidateSearch();
    CandidateSearch(const CandidateSearch &) = delete;
    CandidateSearch &operator=(const CandidateSearch &) = delete;

    // Reads up to `rows` more rows; true once the search is complete and
    // result() holds the proposals. A transaction that ended between two
    // steps starts the search over. Raises the database's errors.
    bool step(int rows);
    bool done() const;
    // Rows read so far.
    qsizetype rowsRead() const { return m_rowsRead; }
    const QList<TCandidate> &result() const { return m_result; }

    // The whole search at once.
    static QList<TCandidate> find(TQXTransaction *transaction);

private:
    struct Entry;
    struct Address;
    struct House;
    enum class Phase { Start, Objects, Group, Parties, Propose, Done };

    void restart();
    void readAddresses();
    void addObject();
    void group();
    void addParty();
    void propose();
    QString number(const Entry &e) const;

    TQXTransaction *m_transaction;
    std::unique_ptr<TQXQuery> m_query;
    Phase m_phase = Phase::Start;
    qsizetype m_rowsRead = 0;
    std::vector<Entry> m_entries;
    // Object numbers, one after the other.
    QString m_numbers;
    std::vector<Address> m_addresses;
    QHash<int, int> m_addressById;
    std::vector<House> m_houses;
    QHash<QString, int> m_houseByText;
    // Entries in groups of the same building, sorted by object number for
    // finding a party's object.
    std::vector<int> m_byNumber;
    // Doors of the objects that may become targets.
    QHash<int, QStringList> m_doors;
    QList<TCandidate> m_result;
};

// Writes the proposals as a list file that "Liste" and tolvane-batch read
// (QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR, then GRUND, PUNKTE and HINWEIS for
// the reader; semicolons, Windows-1252, CR LF), whole or not at all. False
// with `error` set when it cannot be written.
bool writeCandidateList(const QString &file, const QList<TCandidate> &candidates, QString &error);
