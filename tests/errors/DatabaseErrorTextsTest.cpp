/*
 * Pins the German texts shown for database errors and the exceptions that carry them. Constraint
 * numbers go through one table for foreign keys and another for unique keys, while exceptions
 * raised inside the database are recognised by a key word in the server text. Unknown input falls
 * back to a general text in each lookup. The last tests compare exact bytes, because line break
 * order and encoding are part of the expected result.
 */
#include "errors/DatabaseErrorTexts.h"
#include "errors/Exceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace DatabaseErrorTexts;

// The two tables are independent: 21 is unknown as a foreign key but means a duplicate door number
// as a unique key, and 101 is the other way round. Unknown numbers, -1 included, give the general
// text of the table asked.
TEST(DatabaseErrorTexts, MessagesByConstraintNumber)
{
    const auto fk = ForeignKeyMessage;
    const auto uk = UniqueKeyMessage;
    const struct
    {
        // Points to the lookup under test; comparing it with fk below names the table in a failure
        // message.
        QString (*table)(int32_t);
        int32_t number;
        QString message;
    } cases[] = {
        {fk, 101, u"Die angegebene Firma ist noch nicht angelegt"_qs},
        {fk, 136, u"Die angegebene Firma ist noch nicht angelegt"_qs},
        {fk, 106, u"Adreßeingabe ist ungültig"_qs},
        {fk, 125,
         u"Rechnung kann momentan nicht erstellt werden.\n\rSpeichern Sie alle offenen Fenster und versuchen es erneut."_qs},
        {fk, 138,
         u"Die angegebene Preisklasse ist noch nicht angelegt\n\rUm eine Preisklasse anzulegen öffnen Sie \"Stammdaten/Allgemeine Daten\""_qs},
        {fk, 141, u"Zur Leistung zugeordnete Feuerstätte ist noch nicht angelegt"_qs},
        {fk, 182, u"Ungültiger Wert für Brennerart"_qs},
        {fk, 512, u"Fälligkeit muß größer als Frist für Verzugszinsen sein"_qs},
        {fk, 516, u"Frist für Fälligkeit der Rechnung muß angegeben werden"_qs},
        {fk, 21, u"Referenzdatensatz nicht vorhanden"_qs},
        {fk, 999, u"Referenzdatensatz nicht vorhanden"_qs},
        {fk, -1, u"Referenzdatensatz nicht vorhanden"_qs},
        {uk, 3, u"Die Bankleitzahl wurde bereits angelegt"_qs},
        {uk, 21, u"Türnummer darf nicht gleich sein"_qs},
        {uk, 25,
         u"Die Feuerstättenbezeichnung wurde bereits verwendet.\n\rBitte geben Sie eine andere Bezeichnung an."_qs},
        {uk, 77,
         u"Zum angegebenen Datum ist bereits ein Datensatz angelegt.\n\rGeben Sie ein anderes Datum oder eine andere Preisklasse an!"_qs},
        {uk, 33, u"Der angegebene Gerätetyp ist bereits angelegt"_qs},
        {uk, 500, u"Die Adresse ist bereits angelegt."_qs},
        {uk, 101, u"Datensatz schon angelegt"_qs},
        {uk, -1, u"Datensatz schon angelegt"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.table(c.number), c.message)
            << (c.table == fk ? "foreign key " : "unique key ") << c.number;
}

// The key may stand anywhere in the text and must match in case. Order matters because
// FEHLER_UPDATE is a prefix of FEHLER_UPDATEBUCHUNG: the longer key has to be tried first. It also
// wins over FEHLER_ADRESSE, even where that comes earlier in the text.
TEST(DatabaseErrorTexts, DatabaseExceptionMessagesByKeyInOrder)
{
    const std::pair<QString, QString> cases[] = {
        {u"exception 3\r\nFEHLER_UPDATEBUCHUNG\r\n"_qs,
         u"Eine Veränderung einer durchgeführten Buchung ist nicht erlaubt"_qs},
        {u"FEHLER_UPDATE"_qs, u"Die Zuordnung eines Mangels darf nicht verändert werden"_qs},
        {u"FEHLER_ADRESSE FEHLER_UPDATEBUCHUNG"_qs,
         u"Eine Veränderung einer durchgeführten Buchung ist nicht erlaubt"_qs},
        {u"FEHLER_BLZ"_qs, u"Bankkonto ohne Bankleitzahl angegeben"_qs},
        {u"FEHLER_DEFAULT_OBJEKT"_qs,
         u"Vorlagenobjekt darf nicht gelöscht werden.\r\nSie können jedoch das Vorlagenobjekt DEAKTIVIEREN!"_qs},
        {u"fehler_blz"_qs, u"Fehler durch TarVelo-Exception"_qs},
        {u"FEHLER_SONSTWAS"_qs, u"Fehler durch TarVelo-Exception"_qs},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(DatabaseExceptionMessage(text), message) << text.toStdString();
}

TEST(DatabaseErrorTexts, FixedTextsKeepLineFeedBeforeCarriageReturn)
{
    // A hex escape swallows every hex digit after it; here the letters S and t end the escapes.
    // Take care when changing the words next to them.
    EXPECT_EQ(
        RecordLocked.toUtf8(),
        QByteArray(
            "Der aktuelle Datensatz ist gerade in Bearbeitung.\x0a\x0dSpeichern Sie alle offenen Fenster "
            "oder versuchen es sp\xc3\xa4ter noch einmal."));
    EXPECT_EQ(PostErrorPrefix.toUtf8(), QByteArray("Post-Error: :\x0a\x0d"));
}

TEST(Exceptions, DataSetErrorCarriesItsCode)
{
    // Thrown as the derived class and caught as the base by reference, so the object is not sliced
    // and the cast can reach ErrorCode. Message() returns the QString, what() the same text as
    // UTF-8.
    try {
        throw ETRDataSetError(u"Türnummer darf nicht gleich sein"_qs, 21);
    } catch (const ETarVeloError &e) {
        EXPECT_EQ(e.Message(), u"Türnummer darf nicht gleich sein"_qs);
        EXPECT_STREQ(e.what(), "T\xc3\xbcrnummer darf nicht gleich sein");
        EXPECT_EQ(dynamic_cast<const ETRDataSetError &>(e).ErrorCode, 21);
    }
    // Without a code the exception reports 0.
    EXPECT_EQ(ETRDataSetError(u"x"_qs).ErrorCode, 0);
}

} // namespace
