/*
 * Builds the table that drives the moving part of a conversion, and derives the counts and their
 * report names from it. Each entry ties an UPDATE to the module member that holds its query, to
 * the count its rows add to and to the texts used for it. The table is built once, on first use,
 * and TDMObjektAlsPartei reads it to create its queries, to set their transaction and to run them.
 * The order of the entries therefore fixes the order of the moves and also that of
 * TConversionCounts::all() and names(), which must agree index by index.
 */
#include "conversion/ConversionSteps.h"

#include "conversion/DatenObjektAlsPartei.h"

namespace {

using M = TDMObjektAlsPartei;
using C = TConversionCounts;

// The entries are filled by position, so their values follow the field order of
// TConversionStepDef, and a field inserted there shifts every entry. The last value is a Rename
// where designations may clash with the target's, and std::nullopt for the other tables.
QList<TConversionStepDef> makeSteps()
{
    const QString id = QStringLiteral("ID");
    const QString objekt = QStringLiteral("OBJEKT");
    // Shared by defects and notes: besides Objekt, their UPDATE sets Datensatz from a parameter
    // and Tabelle to a constant. A column added to such a statement belongs in this list too.
    const QStringList movedToParty{objekt, QStringLiteral("DATENSATZ"), QStringLiteral("TABELLE")};
    // Two entries use this message. Objektabrechnung and Leistungsabrechnung also share the step,
    // the count and the count name, so reports show them as one column.
    const QString billing = QStringLiteral("Rechnung konnte nicht umgeleitet werden");
    using Rename = TConversionStepDef::Rename;
    // The rename and the clash list of an entry use the same condition, so the list names the rows
    // that the rename will prefix. With :Tuer as "7-", a source chimney "A" becomes "7-A" if the
    // target has an "A" too, while a "B" without a counterpart keeps its name.
    return {
        {TConversionStep::Chimneys,
         {&M::SPFang, "SPFang", {"UPDATE Rauchfang ", "SET Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"}},
         QStringLiteral("RAUCHFANG"),
         id,
         {objekt, QStringLiteral("BEZEICHNUNG")},
         &C::Chimneys,
         QStringLiteral("Rauchfang"),
         QStringLiteral("Rauchfang konnte nicht angelegt werden!"),
         Rename{{&M::SPFangNr,
                 "SPFangNr",
                 {"UPDATE Rauchfang R", "SET Bezeichnung=:Tuer||Bezeichnung", "WHERE Objekt=:AlteNummer",
                  "AND EXISTS (Select * FROM Rauchfang R1 ",
                  "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"}},
                {&M::SPFangNrListe,
                 "SPFangNrListe",
                 {"SELECT R.Bezeichnung FROM Rauchfang R", "WHERE R.Objekt=:AlteNummer",
                  "AND EXISTS (SELECT * FROM Rauchfang R1",
                  "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"}},
                QStringLiteral("Rauchfang")}},
        {TConversionStep::Appliances,
         {&M::SPFeuerstaette,
          "SPFeuerstaette",
          {"UPDATE Feuerstaette ", "SET ParteiID=:ParteiID,", "    Objekt=:Nummer ",
           "WHERE Objekt=:AlteNummer"}},
         QStringLiteral("FEUERSTAETTE"),
         id,
         {QStringLiteral("PARTEIID"), objekt, QStringLiteral("BEZEICHNUNG")},
         &C::Appliances,
         QStringLiteral("Feuerstätte"),
         QStringLiteral("Feuerstätte konnte nicht angelegt werden"),
         Rename{{&M::SPFeuerNr,
                 "SPFeuerNr",
                 {"UPDATE Feuerstaette R", "SET Bezeichnung=:Tuer||Bezeichnung", "WHERE Objekt=:AlteNummer",
                  "AND EXISTS (Select * FROM Feuerstaette R1 ",
                  "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"}},
                {&M::SPFeuerNrListe,
                 "SPFeuerNrListe",
                 {"SELECT R.Bezeichnung FROM Feuerstaette R", "WHERE R.Objekt=:AlteNummer",
                  "AND EXISTS (SELECT * FROM Feuerstaette R1",
                  "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"}},
                QStringLiteral("Feuerstätte")}},
        {TConversionStep::Emissions,
         {&M::SPEmission, "SPEmission", {"UPDATE Emission SET Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"}},
         QStringLiteral("EMISSION"),
         id,
         {objekt},
         &C::Emissions,
         QStringLiteral("Emission"),
         QStringLiteral("Emissionsmessung konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::PlannedServices,
         {&M::SPPlanleistung,
          "SPPlanleistung",
          {"UPDATE Planleistung ", "SET Objekt=:Nummer, ", "    ParteiID=:ParteiID, Kunde=:Kunde",
           " WHERE Objekt=:AlteNummer"}},
         QStringLiteral("PLANLEISTUNG"),
         id,
         {objekt, QStringLiteral("PARTEIID"), QStringLiteral("KUNDE")},
         &C::PlannedServices,
         QStringLiteral("Planleistung"),
         QStringLiteral("Leistung konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::Defects,
         {&M::SPMangel,
          "SPMangel",
          {"UPDATE Mangel ", "SET Objekt=:Nummer,", "Datensatz=:Datensatz, Tabelle=100001",
           "WHERE Objekt=:AlteNummer"}},
         QStringLiteral("MANGEL"),
         id,
         movedToParty,
         &C::Defects,
         QStringLiteral("Mangel"),
         QStringLiteral("Mangel konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::Notes,
         {&M::SPNotiz,
          "SPNotiz",
          {"UPDATE Notiz SET Objekt=:Nummer,", "Datensatz=:Datensatz, Tabelle=100001",
           "WHERE Objekt=:AlteNummer"}},
         QStringLiteral("NOTIZ"),
         id,
         movedToParty,
         &C::Notes,
         QStringLiteral("Notiz"),
         QStringLiteral("Notiz konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::Findings,
         {&M::SPBefund, "SPBefund", {"UPDATE Befund SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
         QStringLiteral("BEFUND"),
         id,
         {objekt},
         &C::Findings,
         QStringLiteral("Befund"),
         QStringLiteral("Befund konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::Documents,
         {&M::SPDokument, "SPDokument", {"UPDATE Dokument SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
         QStringLiteral("DOKUMENT"),
         id,
         {objekt},
         &C::Documents,
         QStringLiteral("Dokument"),
         QStringLiteral("Korrespondenz konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::Appointments,
         {&M::SPTermin, "SPTermin", {"UPDATE Termin SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
         QStringLiteral("TERMIN"),
         id,
         {objekt},
         &C::Appointments,
         QStringLiteral("Termin"),
         QStringLiteral("Termin konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::AttachedFiles,
         {&M::SPOLE, "SPOLE", {"UPDATE OLE SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
         QStringLiteral("OLE"),
         id,
         {objekt},
         &C::AttachedFiles,
         QStringLiteral("OLE"),
         QStringLiteral("Skizzen konnte nicht umgeleitet werden"),
         std::nullopt},
        {TConversionStep::Billing,
         {&M::SPObjektabrechnung,
          "SPObjektabrechnung",
          {"UPDATE Objektabrechnung SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
         QStringLiteral("OBJEKTABRECHNUNG"),
         id,
         {objekt},
         &C::BillingRows,
         QStringLiteral("Abrechnung"),
         billing,
         std::nullopt},
        {TConversionStep::Billing,
         {&M::SPLeistungsabrechnung,
          "SPLeistungsabrechnung",
          {"UPDATE Leistungsabrechnung SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
         QStringLiteral("LEISTUNGSABRECHNUNG"),
         id,
         {objekt},
         &C::BillingRows,
         QStringLiteral("Abrechnung"),
         billing,
         std::nullopt},
    };
}

// The counts of the steps, each once, in the order of the steps.
QList<int TConversionCounts::*> stepCounts()
{
    // Member pointers compare by the field they name, so the second billing entry finds
    // BillingRows in the list already and adds nothing: twelve entries give eleven counts.
    QList<int TConversionCounts::*> counts;
    for (const TConversionStepDef &step : conversionSteps())
        if (!counts.contains(step.Count))
            counts << step.Count;
    return counts;
}

// Turns the member pointers into pointers to the fields of one object, valid only as long as that
// object lives. Counts is deduced with its constness, so the const overload of all() has to ask
// for const int.
template<typename Int, typename Counts>
std::array<Int *, TConversionCounts::Size> countsOf(Counts &c)
{
    static const QList<int TConversionCounts::*> counts = stepCounts();
    // Size is kept by hand: eleven step counts and RenamedDesignations make 12. A new count needs
    // Size raised with it, because the loop below writes by index without a check of its own, and
    // a Size too large would leave null pointers before the last slot.
    Q_ASSERT(std::size_t(counts.size()) + 1 == TConversionCounts::Size);
    std::array<Int *, TConversionCounts::Size> result{};
    for (qsizetype i = 0; i < counts.size(); ++i)
        result[std::size_t(i)] = &(c.*counts[i]);
    // Chimneys and appliances both add to this count, so no entry of the table names it and it
    // takes the last slot by hand.
    result.back() = &c.RenamedDesignations;
    return result;
}

} // namespace

const QList<TConversionStepDef> &conversionSteps()
{
    // Initialised at the first call, and only once even if threads race for it. Callers may hold
    // references to entries, since the list is const and lives until the program ends.
    static const QList<TConversionStepDef> steps = makeSteps();
    return steps;
}

std::array<int *, TConversionCounts::Size> TConversionCounts::all() { return countsOf<int>(*this); }

std::array<const int *, TConversionCounts::Size> TConversionCounts::all() const
{
    return countsOf<const int>(*this);
}

const QStringList &TConversionCounts::names()
{
    // Repeats are dropped by name here, but by member in stepCounts(). The two lists stay aligned
    // only while entries with the same Count have the same CountName and different counts have
    // different names: index 10 is "Abrechnung" for BillingRows, index 11 "Umbenannt" for
    // RenamedDesignations.
    static const QStringList names = [] {
        QStringList result;
        for (const TConversionStepDef &step : conversionSteps())
            if (!result.contains(step.CountName))
                result << step.CountName;
        return result << QStringLiteral("Umbenannt");
    }();
    return names;
}

TConversionCounts &TConversionCounts::operator+=(const TConversionCounts &other)
{
    // Each field must occur once in all(): were BillingRows listed for both billing entries, 3 +=
    // 2 would end at 7 instead of 5.
    const auto others = other.all();
    const auto mine = all();
    for (std::size_t i = 0; i < mine.size(); ++i)
        *mine[i] += *others[i];
    return *this;
}
