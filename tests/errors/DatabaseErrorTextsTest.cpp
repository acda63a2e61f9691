#include "errors/DatabaseErrorTexts.h"
#include "errors/Exceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace DatabaseErrorTexts;

TEST(DatabaseErrorTexts, ForeignKeyMessagesByConstraintNumber)
{
    const std::pair<int32_t, QString> cases[] = {
        {101, u"Die angegebene Firma ist noch nicht angelegt"_qs},
        {136, u"Die angegebene Firma ist noch nicht angelegt"_qs},
        {106, u"Adreßeingabe ist ungültig"_qs},
        {125, u"Rechnung kann momentan nicht erstellt werden.\n\rSpeichern Sie alle offenen Fenster und versuchen es erneut."_qs},
        {138, u"Die angegebene Preisklasse ist noch nicht angelegt\n\rUm eine Preisklasse anzulegen öffnen Sie \"Stammdaten/Allgemeine Daten\""_qs},
        {141, u"Zur Leistung zugeordnete Feuerstätte ist noch nicht angelegt"_qs},
        {182, u"Ungültiger Wert für Brennerart"_qs},
        {512, u"Fälligkeit muß größer als Frist für Verzugszinsen sein"_qs},
        {516, u"Frist für Fälligkeit der Rechnung muß angegeben werden"_qs},
        {21, u"Referenzdatensatz nicht vorhanden"_qs},
        {999, u"Referenzdatensatz nicht vorhanden"_qs},
        {-1, u"Referenzdatensatz nicht vorhanden"_qs},
    };
    for (const auto &[number, message] : cases)
        EXPECT_EQ(ForeignKeyMessage(number), message) << number;
}

TEST(DatabaseErrorTexts, UniqueKeyMessagesByConstraintNumber)
{
    const std::pair<int32_t, QString> cases[] = {
        {3, u"Die Bankleitzahl wurde bereits angelegt"_qs},
        {21, u"Türnummer darf nicht gleich sein"_qs},
        {25, u"Die Feuerstättenbezeichnung wurde bereits verwendet.\n\rBitte geben Sie eine andere Bezeichnung an."_qs},
        {77, u"Zum angegebenen Datum ist bereits ein Datensatz angelegt.\n\rGeben Sie ein anderes Datum oder eine andere Preisklasse an!"_qs},
        {33, u"Der angegebene Gerätetyp ist bereits angelegt"_qs},
        {500, u"Die Adresse ist bereits angelegt."_qs},
        {101, u"Datensatz schon angelegt"_qs},
        {-1, u"Datensatz schon angelegt"_qs},
    };
    for (const auto &[number, message] : cases)
        EXPECT_EQ(UniqueKeyMessage(number), message) << number;
}

TEST(DatabaseErrorTexts, DatabaseExceptionMessagesByKeyInOrder)
{
    const std::pair<QString, QString> cases[] = {
        {u"exception 3\r\nFEHLER_UPDATEBUCHUNG\r\n"_qs, u"Eine Veränderung einer durchgeführten Buchung ist nicht erlaubt"_qs},
        {u"FEHLER_UPDATE"_qs, u"Die Zuordnung eines Mangels darf nicht verändert werden"_qs},
        {u"FEHLER_ADRESSE FEHLER_UPDATEBUCHUNG"_qs, u"Eine Veränderung einer durchgeführten Buchung ist nicht erlaubt"_qs},
        {u"FEHLER_BLZ"_qs, u"Bankkonto ohne Bankleitzahl angegeben"_qs},
        {u"FEHLER_DEFAULT_OBJEKT"_qs, u"Vorlagenobjekt darf nicht gelöscht werden.\r\nSie können jedoch das Vorlagenobjekt DEAKTIVIEREN!"_qs},
        {u"fehler_blz"_qs, u"Fehler durch TarVelo-Exception"_qs},
        {u"FEHLER_SONSTWAS"_qs, u"Fehler durch TarVelo-Exception"_qs},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(DatabaseExceptionMessage(text), message) << text.toStdString();
}

TEST(DatabaseErrorTexts, FixedTextsKeepLineFeedBeforeCarriageReturn)
{
    EXPECT_EQ(RecordLocked.toUtf8(),
              QByteArray("Der aktuelle Datensatz ist gerade in Bearbeitung.\x0a\x0dSpeichern Sie alle offenen Fenster "
                         "oder versuchen es sp\xc3\xa4ter noch einmal."));
    EXPECT_EQ(PostErrorPrefix.toUtf8(), QByteArray("Post-Error: :\x0a\x0d"));
}

TEST(Exceptions, DataSetErrorCarriesItsCode)
{
    try {
        throw ETRDataSetError(u"Türnummer darf nicht gleich sein"_qs, 21);
    } catch (const ETarVeloError &e) {
        EXPECT_EQ(e.Message(), u"Türnummer darf nicht gleich sein"_qs);
        EXPECT_STREQ(e.what(), "T\xc3\xbcrnummer darf nicht gleich sein");
        EXPECT_EQ(dynamic_cast<const ETRDataSetError &>(e).ErrorCode, 21);
    }
    EXPECT_EQ(ETRDataSetError(u"x"_qs).ErrorCode, 0);
}

} // namespace
