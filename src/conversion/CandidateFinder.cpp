/*
 * Proposes which objects should become parties of another object, by comparing the addresses and
 * house numbers of their occupants. Names are normalised into a key, house numbers are parsed into
 * building and flat, and objects with the same key and building number form a group in which one
 * building is the target of the others. proposeCandidates does this for a list in memory,
 * CandidateSearch for the database, where step() runs its phases in a fixed order: addresses,
 * objects, grouping, parties, proposals. The phases pass indexes into shared lists to each other,
 * so a lost cursor starts the whole search over.
 */
#include "conversion/CandidateFinder.h"

#include "conversion/ConversionJournal.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"
#include "platform/CodePage.h"

#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// Texts compare as the database compares them: trailing blanks do not count.
QStringView comparable(QStringView text)
{
    // Only blanks at the end are cut: "A12  " equals "A12", while " A12" stays different. The view
    // points into the caller's text, which has to outlive it.
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

// Parts of a flat: "Top 8", "Tür 8", "Stiege 1" or a bare value placed by
// its position.
const QRegularExpression &doorLabel()
{
    // Capture 1 is the value behind the label, with or without a blank between them: "Top 8" and
    // "Top8" both give "8". A bare "Top" does not match.
    static const QRegularExpression re(QStringLiteral("^(?:top|tür|tuer|türe|whg\\.?|wohnung)\\s*(.+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &staircaseLabel()
{
    static const QRegularExpression re(QStringLiteral("^(?:stiege|stg\\.?)\\s*(.+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A value of a flat as a party column holds it: up to 10 letters and digits.
bool flatValue(const QString &value)
{
    // An empty value passes, since staircase and floor may be missing; parseHouseNumber tests for
    // a missing door itself. Blanks, dots and hyphens fail.
    if (value.size() > 10)
        return false;
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

QString addressKey(const QString &plz, const QString &ort, const QString &strasse)
{
    // normalizedName cannot produce the bar, so the end of the place and the start of the street
    // do not run together: "1010", "Wien", "Hauptstraße" give "1010|wien|hauptstr".
    return plz.trimmed().toUpper() + u'|' + normalizedName(ort) + u'|' + normalizedName(strasse);
}

// An object with its parsed house number. The object is not owned: it lies in a list that must
// stay alive and unmoved until proposeGroup returns.
struct Member
{
    const TCandidateObject *object;
    THouseNumber house;
};

// Compares street, postcode and place as entered, apart from outer blanks. The house number is
// left out because a flat and its building differ there by nature.
bool sameSpelling(const TCandidateObject &a, const TCandidateObject &b)
{
    return a.Strasse.trimmed() == b.Strasse.trimmed() && a.Plz.trimmed() == b.Plz.trimmed()
           && a.Ort.trimmed() == b.Ort.trimmed();
}

QString addressText(const TCandidateObject &o) { return (o.Strasse.trimmed() + u' ' + o.HausNr.trimmed()); }

// The proposals within one building: the members share place, street and
// house number. The target is a member without flat, the one with the most
// parties, else the first entered.
void proposeGroup(const QList<Member> &members, QList<TCandidate> &result)
{
    // One pass keeps the best target so far: a building with 3 parties and Id 9 beats one with 1
    // party and Id 2, but with equally many parties Id 2 wins.
    const Member *target = nullptr;
    for (const Member &m : members) {
        if (m.house.Flat)
            continue;
        if (!target || m.object->Tueren.size() > target->object->Tueren.size()
            || (m.object->Tueren.size() == target->object->Tueren.size()
                && m.object->Id < target->object->Id))
            target = &m;
    }
    // Flats without their building are no proposal.
    if (!target)
        return;
    const TCandidateObject &ziel = *target->object;
    // Doors already given to a flat of this group, with the number of the source that got them.
    // The order of the members decides who gets a contested door.
    QHash<QString, QString> doorsProposed;
    for (const Member &m : members) {
        if (&m == target)
            continue;
        const TCandidateObject &quelle = *m.object;
        TCandidate c;
        c.Quelle = quelle.Nummer;
        c.Ziel = ziel.Nummer;
        c.Plz = ziel.Plz.trimmed();
        c.Ort = ziel.Ort.trimmed();
        c.QuelleAdresse = addressText(quelle);
        c.ZielAdresse = addressText(ziel);
        const bool spelledAlike = sameSpelling(quelle, ziel);
        if (m.house.Flat) {
            c.Reason = TCandidateReason::Flat;
            c.Tuer = m.house.Tuer;
            c.Stiege = m.house.Stiege;
            c.Geschoss = m.house.Geschoss;
            c.ReasonText = QStringLiteral("Wohnung %1 im Haus %2").arg(c.Tuer, target->house.House);
            // 90 when street, postcode and place are spelled as in the target, 80 when they agree
            // only after normalisation.
            c.Score = spelledAlike ? 90 : 80;
        } else if (spelledAlike && quelle.HausNr.trimmed() == ziel.HausNr.trimmed()) {
            // A second building with the same texts, such as "14" entered twice. "14a" beside "14
            // A" is in the same group too, but falls to the next branch.
            c.Reason = TCandidateReason::SameAddress;
            c.ReasonText = QStringLiteral("gleiche Adresse");
            c.Score = 100;
        } else {
            c.Reason = TCandidateReason::Spelling;
            c.ReasonText = QStringLiteral("Schreibweise");
            c.Score = 80;
        }
        // The first obstacle found is the one reported. A source with parties of its own is marked
        // before its door is looked at, so it does not reserve the door and a later flat can still
        // have it.
        if (!quelle.Tueren.isEmpty())
            c.Hinweis = quelle.Tueren.size() == 1
                            ? QStringLiteral("Quelle hat eine eigene Partei.")
                            : QStringLiteral("Quelle hat %1 eigene Parteien.").arg(quelle.Tueren.size());
        else if (!c.Tuer.isEmpty()) {
            // Doors are compared without staircase and floor. Of the sources "14/8" and "14 Top 8"
            // the first reserves door 8 and the second gets the Hinweis that names the first.
            const bool taken =
                std::any_of(ziel.Tueren.cbegin(), ziel.Tueren.cend(),
                            [&](const QString &door) { return comparable(door) == comparable(c.Tuer); });
            if (taken)
                c.Hinweis = QStringLiteral("Tür %1 im Ziel schon vergeben.").arg(c.Tuer);
            else if (doorsProposed.contains(c.Tuer))
                c.Hinweis = QStringLiteral("Tür %1 schon für %2 vorgeschlagen.")
                                .arg(c.Tuer, doorsProposed.value(c.Tuer).trimmed());
            else
                doorsProposed.insert(c.Tuer, c.Quelle);
        }
        result << c;
    }
}

// The number of a text in `numbers`, given the next one when it is new.
int indexOf(QHash<QString, int> &numbers, const QString &text)
{
    // Numbers run from 0 without gaps in the order of first appearance: "a", "b", "a" give 0, 1,
    // 0.
    auto it = numbers.constFind(text);
    if (it == numbers.cend())
        it = numbers.insert(text, int(numbers.size()));
    return *it;
}

void sortCandidates(QList<TCandidate> &candidates)
{
    // The house number counts as part of the address text, so "Ring 10" stands before "Ring 2".
    // The object numbers at the end settle equal addresses, since propose() takes its groups from
    // a hash in no fixed order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const TCandidate &a, const TCandidate &b) {
        return std::tie(a.Plz, a.Ort, a.ZielAdresse, a.Ziel, a.Quelle)
               < std::tie(b.Plz, b.Ort, b.ZielAdresse, b.Ziel, b.Quelle);
    });
}

} // namespace

QString normalizedName(const QString &name)
{
    // Lower case comes first because the replacements below look for small letters.
    QString s = name.toLower();
    s.replace(u'ä', QLatin1String("ae"))
        .replace(u'ö', QLatin1String("oe"))
        .replace(u'ü', QLatin1String("ue"))
        .replace(u'ß', QLatin1String("ss"));
    // Matched after "ß" has become "ss", so "Straße" and "Strasse" both end as "str". The word
    // boundary keeps beginnings intact: "Strassergasse" becomes "strasserg".
    static const std::pair<QRegularExpression, QLatin1String> shortForms[] = {
        {QRegularExpression(QStringLiteral("strasse\\b")), QLatin1String("str")},
        {QRegularExpression(QStringLiteral("gasse\\b")), QLatin1String("g")},
        {QRegularExpression(QStringLiteral("platz\\b")), QLatin1String("pl")},
        {QRegularExpression(QStringLiteral("\\bsankt\\b")), QLatin1String("st")}};
    for (const auto &[word, shortForm] : shortForms)
        s.replace(word, shortForm);
    // Has to come last: with the blanks gone, "sankt" would no longer be a word of its own. In
    // this order "Sankt Pölten" and "St. Pölten" both become "stpoelten".
    s.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    return s;
}

// Takes the building's number from the start, splits the rest at slashes and before labels, and
// hands the parts to door, floor and staircase. "14 Stiege 2 Top 5" gives building 14, staircase
// 2, door 5.
THouseNumber parseHouseNumber(const QString &text)
{
    // A letter belongs to the number only when no further letter follows: "14 a" has the letter a,
    // but in "14 Top 8" the T is left for the rest.
    static const QRegularExpression house(
        QStringLiteral("^(\\d+)\\s*(\\p{L}(?!\\p{L}))?(?:\\s*-\\s*(\\d+)\\s*(\\p{L}(?!\\p{L}))?)?"));
    static const QRegularExpression separator(
        QStringLiteral("\\s*/\\s*|\\s+(?=(?:top|tür|tuer|türe|whg|wohnung|stiege|stg)\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    THouseNumber result;
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = house.match(t);
    if (!m.hasMatch())
        return result;
    // The detour through a number drops leading zeros: "014 B" becomes "14b".
    result.House = QString::number(m.captured(1).toLongLong()) + m.captured(2).toLower();
    if (m.capturedLength(3) > 0)
        result.House += u'-' + QString::number(m.captured(3).toLongLong()) + m.captured(4).toLower();
    const QString rest = t.mid(m.capturedLength(0)).trimmed();
    // "14/" and "14//" are the building, as the conversion reads them.
    if (std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c == u'/' || c.isSpace(); }))
        return result;
    QStringList parts = rest.split(separator);
    // A leading slash leaves an empty first part: "/8" splits into "" and "8". Without the slash
    // the rest must begin with a label, so "14 Top 8" is a flat and "14 Hof" is unreadable.
    if (rest.startsWith(u'/'))
        parts.removeFirst();
    else if (!doorLabel().match(parts.first()).hasMatch()
             && !staircaseLabel().match(parts.first()).hasMatch()) {
        result.Unreadable = true;
        return result;
    }
    // An empty remainder after the last separator is no part.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList positional;
    bool doorLabelled = false;
    bool staircaseLabelled = false;
    for (const QString &part : std::as_const(parts)) {
        // A label counts once. A repeated one lands among the bare values, where "Top 9" then
        // fails flatValue because of its blank.
        if (const QRegularExpressionMatch door = doorLabel().match(part); door.hasMatch() && !doorLabelled) {
            result.Tuer = door.captured(1).trimmed();
            doorLabelled = true;
        } else if (const QRegularExpressionMatch stiege = staircaseLabel().match(part);
                   stiege.hasMatch() && !staircaseLabelled) {
            result.Stiege = stiege.captured(1).trimmed();
            staircaseLabelled = true;
        } else {
            positional << part.trimmed();
        }
    }
    // Bare values from the right: door, floor, staircase.
    QString *slots[] = {&result.Tuer, &result.Geschoss, &result.Stiege};
    // A labelled door has filled its slot, so bare values begin with the floor: "14/2/Top 8" is
    // floor 2, door 8. Without labels "14/1/2/8" is staircase 1, floor 2, door 8.
    int slot = doorLabelled ? 1 : 0;
    for (qsizetype i = positional.size() - 1; i >= 0; --i) {
        // Skips the staircase slot when a label has filled it; a value still left then has no
        // place and makes the text unreadable.
        while (slot < 3 && (slot == 2 && staircaseLabelled))
            ++slot;
        if (slot >= 3) {
            result.Unreadable = true;
            break;
        }
        *slots[slot++] = positional[i];
    }
    for (const QString *value : slots)
        if (!flatValue(*value))
            result.Unreadable = true;
    // A staircase or floor without a door names no flat: "14/Stiege 2" is unreadable.
    if (result.Tuer.isEmpty())
        result.Unreadable = true;
    if (result.Unreadable) {
        // House keeps its value, so a caller has to test Unreadable as well before comparing.
        result.Tuer.clear();
        result.Stiege.clear();
        result.Geschoss.clear();
        return result;
    }
    result.Flat = true;
    return result;
}

QString TCandidate::reasonName(TCandidateReason reason)
{
    // Without a default the compiler can warn when a reason is added to the enum. SameAddress
    // leaves the switch so that the function ends with a return.
    switch (reason) {
    case TCandidateReason::Flat:
        return QStringLiteral("Wohnung");
    case TCandidateReason::Spelling:
        return QStringLiteral("Schreibweise");
    case TCandidateReason::SameAddress:
        break;
    }
    return QStringLiteral("gleiche Adresse");
}

QList<TCandidate> proposeCandidates(const QList<TCandidateObject> &objects)
{
    QMap<QString, QList<Member>> groups;
    for (const TCandidateObject &o : objects) {
        const THouseNumber house = parseHouseNumber(o.HausNr);
        if (house.House.isEmpty() || house.Unreadable)
            continue;
        // "14" and "14/8" share the House "14" and meet in one group, while "14a" opens another.
        // The members point into `objects`, which the caller holds during the call.
        groups[addressKey(o.Plz, o.Ort, o.Strasse) + u'|' + house.House] << Member{&o, house};
    }
    QList<TCandidate> result;
    for (const QList<Member> &members : std::as_const(groups))
        if (members.size() > 1)
            proposeGroup(members, result);
    sortCandidates(result);
    return result;
}

// ---- The search on the database -------------------------------------------

struct CandidateSearch::Entry
{
    qint32 id;
    // Start of the object's number within m_numbers; with numberLength it stands in for a string
    // per object.
    qint32 numberAt;
    qint32 address;
    qint32 house;
    // One byte, hence the cut at 255 characters in addObject.
    quint8 numberLength;
    bool inGroup;
};

struct CandidateSearch::Address
{
    QString strasse;
    QString plz;
    QString ort;
    // Equal for addresses with the same addressKey, even when they are stored under different IDs.
    int key;
};

struct CandidateSearch::House
{
    QString text;
    THouseNumber parsed;
    // Index of the building's number; -1 when the object is not compared.
    int building;
};

CandidateSearch::CandidateSearch(TQXTransaction *transaction)
    : m_transaction(transaction)
{
}

// Defined here, where TQXQuery and the nested structs are complete; the header only declares them,
// and deleting through unique_ptr needs the full type.
CandidateSearch::~CandidateSearch() = default;

bool CandidateSearch::done() const { return m_phase == Phase::Done; }

QString CandidateSearch::number(const Entry &e) const { return m_numbers.mid(e.numberAt, e.numberLength); }

// Back to the state after construction, so that no index from the ended transaction meets rows of
// a new one. It reads nothing itself; step() goes on from Start.
void CandidateSearch::restart()
{
    m_query.reset();
    m_phase = Phase::Start;
    m_rowsRead = 0;
    m_entries.clear();
    m_numbers.clear();
    m_addresses.clear();
    m_addressById.clear();
    m_houses.clear();
    m_houseByText.clear();
    m_byNumber.clear();
    m_doors.clear();
    m_result.clear();
}

// Loads the addresses ahead of the objects, whose query then needs just the address ID. Addresses
// without a place fall out of the join, and addObject drops the objects that refer to them.
void CandidateSearch::readAddresses()
{
    TQXQuery query;
    query.SetTransaction(m_transaction);
    query.SetOptions(TQXQuery::qoStartTransaction);
    query.SetSQL(
        QStringLiteral("SELECT Ad.ID, Ad.Strasse, O.PLZ, O.Ort FROM Adresse Ad JOIN Ort O ON O.ID = Ad.Ort"));
    QHash<QString, int> keys;
    for (query.ExecQuery(); !query.Eof(); query.Next()) {
        Address a{query.Fields(1).AsString(), query.Fields(2).AsString(), query.Fields(3).AsString(), 0};
        a.key = indexOf(keys, addressKey(a.plz, a.ort, a.strasse));
        m_addressById.insert(query.Fields(0).AsInteger(), int(m_addresses.size()));
        m_addresses.push_back(std::move(a));
        ++m_rowsRead;
    }
    query.Close();
}

void CandidateSearch::addObject()
{
    const auto address = m_addressById.constFind(m_query->Fields(4).AsInteger());
    if (address == m_addressById.cend())
        return;
    const TQXSQLVar &hnr = m_query->Fields(2);
    const QString text = (hnr.IsNull() ? QString() : hnr.AsString()) + m_query->Fields(3).AsString();
    // House number texts recur, so a distinct text is parsed once and shared by index. HNR 14 with
    // HNRTXT "/8" is looked up as "14/8".
    auto house = m_houseByText.constFind(text);
    if (house == m_houseByText.cend()) {
        House h{text, parseHouseNumber(text), -1};
        house = m_houseByText.insert(text, int(m_houses.size()));
        m_houses.push_back(std::move(h));
    }
    const QString nummer = m_query->Fields(1).AsString();
    m_entries.push_back(Entry{m_query->Fields(0).AsInteger(), qint32(m_numbers.size()), *address, *house,
                              quint8(std::min<qsizetype>(nummer.size(), 255)), false});
    // Has to follow the new entry, whose numberAt is the length of m_numbers before this number is
    // added.
    m_numbers += nummer.left(255);
}

// Sorts the comparable objects by address and building and keeps the runs that can yield a
// proposal. Just these enter m_byNumber, so parties of other objects are passed over later.
void CandidateSearch::group()
{
    // The building numbers, each once.
    QHash<QString, int> buildings;
    for (House &h : m_houses)
        if (!h.parsed.House.isEmpty() && !h.parsed.Unreadable)
            h.building = indexOf(buildings, h.parsed.House);
    std::vector<int> order;
    order.reserve(m_entries.size());
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (m_houses[m_entries[i].house].building >= 0)
            order.push_back(i);
    const auto key = [this](int i) {
        const Entry &e = m_entries[i];
        return std::pair(m_addresses[e.address].key, m_houses[e.house].building);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    // A group needs two objects, one of them the building itself.
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin + 1;
        // Becomes true once the run has a member that is no flat. "14/8" and "14/9" alone are left
        // out, as proposeGroup would find no target for them.
        bool building = !m_houses[m_entries[order[begin]].house].parsed.Flat;
        while (end < order.size() && key(order[end]) == key(order[begin])) {
            building = building || !m_houses[m_entries[order[end]].house].parsed.Flat;
            ++end;
        }
        if (end - begin > 1 && building)
            for (size_t i = begin; i < end; ++i) {
                m_entries[order[i]].inGroup = true;
                m_byNumber.push_back(order[i]);
            }
        begin = end;
    }
    // addParty searches with this same comparison; if the two differed, its binary search would
    // miss objects.
    std::sort(m_byNumber.begin(), m_byNumber.end(), [this](int a, int b) {
        return comparable(QStringView(m_numbers).mid(m_entries[a].numberAt, m_entries[a].numberLength))
               < comparable(QStringView(m_numbers).mid(m_entries[b].numberAt, m_entries[b].numberLength));
    });
}

void CandidateSearch::addParty()
{
    const QString objekt = m_query->Fields(0).AsString();
    const QStringView wanted = comparable(objekt);
    const auto it =
        std::lower_bound(m_byNumber.cbegin(), m_byNumber.cend(), wanted, [this](int i, QStringView n) {
            return comparable(QStringView(m_numbers).mid(m_entries[i].numberAt, m_entries[i].numberLength))
                   < n;
        });
    // lower_bound gives the first number that is not smaller, which may be another one, so
    // equality is tested as well.
    if (it != m_byNumber.cend()
        && comparable(QStringView(m_numbers).mid(m_entries[*it].numberAt, m_entries[*it].numberLength))
               == wanted)
        m_doors[*it] << m_query->Fields(1).AsString();
}

void CandidateSearch::propose()
{
    // The groups again, now with their parties.
    QHash<QPair<int, int>, QList<int>> groups;
    // The order by object number carries over to the members, so of two flats with the same door
    // the one with the lower number keeps it.
    for (int i : std::as_const(m_byNumber)) {
        const Entry &e = m_entries[i];
        groups[{m_addresses[e.address].key, m_houses[e.house].building}] << i;
    }
    QList<TCandidate> result;
    for (const QList<int> &members : std::as_const(groups)) {
        QList<TCandidateObject> objects;
        objects.reserve(members.size());
        for (int i : members) {
            const Entry &e = m_entries[i];
            const Address &a = m_addresses[e.address];
            objects << TCandidateObject{
                e.id, number(e), a.strasse, a.plz, a.ort, m_houses[e.house].text, m_doors.value(i)};
        }
        // Pointers are taken now that `objects` is complete; appending to it could move its items.
        QList<Member> group;
        for (int k = 0; k < objects.size(); ++k)
            group << Member{&objects[k], m_houses[m_entries[members[k]].house].parsed};
        proposeGroup(group, result);
    }
    sortCandidates(result);
    m_result = std::move(result);
}

// Does one phase or one batch of rows per call. The cursor is checked just in the two phases that
// keep it open between calls, as Group expects a closed query. After restart() the same call goes
// on with Start.
bool CandidateSearch::step(int rows)
{
    // A query that lost its cursor between two steps: the transaction ended.
    if ((m_phase == Phase::Objects || m_phase == Phase::Parties) && (!m_query || !m_query->Open()))
        restart();
    // Reading the addresses, grouping and proposing are steps of their own.
    switch (m_phase) {
    case Phase::Start:
        readAddresses();
        m_query = std::make_unique<TQXQuery>();
        m_query->SetTransaction(m_transaction);
        m_query->SetOptions(TQXQuery::qoStartTransaction);
        // As the converter's lists: objects with occupant, address and place
        // (an address without place is not among those read above).
        m_query->SetSQL(QStringLiteral("SELECT O.ID, O.Nummer, P.HNR, P.HNRTXT, P.Adresse\n"
                                       "FROM Objekt O\n"
                                       "JOIN Person P ON P.ID = O.Bewohner\n"
                                       "WHERE P.Adresse IS NOT NULL"));
        m_query->ExecQuery();
        m_phase = Phase::Objects;
        return false;
    case Phase::Objects:
        // At least one row per call, so that a caller passing 0 still reaches the end.
        for (int left = std::max(1, rows); left > 0 && !m_query->Eof(); --left, m_query->Next()) {
            addObject();
            ++m_rowsRead;
        }
        if (m_query->Eof()) {
            m_query->Close();
            // Both maps serve addObject alone; from here on the entries' indexes are enough.
            m_houseByText.clear();
            m_addressById.clear();
            m_phase = Phase::Group;
        }
        return false;
    case Phase::Group:
        group();
        m_query->SetSQL(QStringLiteral("SELECT Objekt, WgsNr FROM PARTEI"));
        m_query->ExecQuery();
        m_phase = Phase::Parties;
        return false;
    case Phase::Parties:
        for (int left = std::max(1, rows); left > 0 && !m_query->Eof(); --left, m_query->Next()) {
            addParty();
            ++m_rowsRead;
        }
        if (m_query->Eof()) {
            m_query.reset();
            m_phase = Phase::Propose;
        }
        return false;
    case Phase::Propose:
        propose();
        m_phase = Phase::Done;
        break;
    case Phase::Done:
        break;
    }
    return true;
}

QList<TCandidate> CandidateSearch::find(TQXTransaction *transaction)
{
    CandidateSearch search(transaction);
    while (!search.step(1 << 20)) {
    }
    return search.result();
}

bool writeCandidateList(const QString &file, const QList<TCandidate> &candidates, QString &error)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    // LFDNR stays empty in the rows below. Refused proposals are written too, with their obstacle
    // in HINWEIS.
    QString text = csvLine({QStringLiteral("QUELLE"), QStringLiteral("ZIEL"), QStringLiteral("TUER"),
                            QStringLiteral("STIEGE"), QStringLiteral("GESCHOSS"), QStringLiteral("LFDNR"),
                            QStringLiteral("GRUND"), QStringLiteral("PUNKTE"), QStringLiteral("HINWEIS")});
    for (const TCandidate &c : candidates)
        text += csvLine({c.Quelle, c.Ziel, c.Tuer, c.Stiege, c.Geschoss, QString(), c.ReasonText,
                         QString::number(c.Score), c.Hinweis});
    const QByteArray bytes = CodePage::toAnsi(text);
    // Before commit() the data is in a temporary file, so after a failure an earlier file of this
    // name is still as it was. A short write counts as a failure.
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}
