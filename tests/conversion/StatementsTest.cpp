// Every statement of the conversion module, line by line with its blanks, and
// each one accepted by the database.
#include "ConversionFixture.h"

namespace {

struct Statement
{
    const char *component;
    const char *kind; // SQL of a query, or a dataset's select/insert/update/delete/refresh
    QStringList lines;
};

const Statement statements[] = {
    {"SPFang", "SQL", {"UPDATE Rauchfang ", "SET Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"}},
    {"SPFangNr", "SQL", {"UPDATE Rauchfang R", "SET Bezeichnung=:Tuer||Bezeichnung", "WHERE Objekt=:AlteNummer", "AND EXISTS (Select * FROM Rauchfang R1 ", "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"}},
    {"SPFeuerstaette", "SQL", {"UPDATE Feuerstaette ", "SET ParteiID=:ParteiID,", "    Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"}},
    {"SPFeuerNr", "SQL", {"UPDATE Feuerstaette R", "SET Bezeichnung=:Tuer||Bezeichnung", "WHERE Objekt=:AlteNummer", "AND EXISTS (Select * FROM Feuerstaette R1 ", "WHERE R1.Objekt=:Nummer AND R1.Bezeichnung=R.Bezeichnung)"}},
    {"SPEmission", "SQL", {"UPDATE Emission SET Objekt=:Nummer ", "WHERE Objekt=:AlteNummer"}},
    {"SPPlanleistung", "SQL", {"UPDATE Planleistung ", "SET Objekt=:Nummer, ", "    ParteiID=:ParteiID, Kunde=:Kunde", " WHERE Objekt=:AlteNummer"}},
    {"SPMangel", "SQL", {"UPDATE Mangel ", "SET Objekt=:Nummer,", "Datensatz=:Datensatz, Tabelle=100001", "WHERE Objekt=:AlteNummer"}},
    {"SPNotiz", "SQL", {"UPDATE Notiz SET Objekt=:Nummer,", "Datensatz=:Datensatz, Tabelle=100001", "WHERE Objekt=:AlteNummer"}},
    {"SPBefund", "SQL", {"UPDATE Befund SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
    {"SPDokument", "SQL", {"UPDATE Dokument SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
    {"SPTermin", "SQL", {"UPDATE Termin SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
    {"SPOLE", "SQL", {"UPDATE OLE SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
    {"SPObjektabrechnung", "SQL", {"UPDATE Objektabrechnung SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
    {"SPLeistungsabrechnung", "SQL", {"UPDATE Leistungsabrechnung SET Objekt=:Nummer WHERE Objekt=:AlteNummer"}},
    {"SPQuelleSperren", "SQL", {"SELECT ID FROM Objekt WHERE ID=:ID WITH LOCK"}},
    {"SPQuelleLoeschen", "SQL", {"DELETE FROM Objekt WHERE Nummer=:OLD_NUMMER"}},
    {"TAQuelle", "select", {"SELECT O.ID, O.Nummer, O.Kunde, O.Bewohner, P.HNR, P.HNRTXT", "FROM Objekt O", "JOIN Person P ON O.Bewohner=P.ID", "WHERE O.Nummer=:Objekt"}},
    {"TAQuelle", "delete", {"DELETE FROM Objekt WHERE Nummer=:OLD_NUMMER"}},
    {"TAZiel", "select", {"SELECT O.ID, O.Nummer, O.Kunde ", "FROM Objekt O", "WHERE O.Nummer=:Objekt", ""}},
    {"TAWohnung", "select", {"SELECT Partei.ID, Partei.WgsNr, Partei.Person, Partei.Objekt, Partei.Kunde,", "               Partei.Stiege, Partei.Geschoss, Partei.LfdNr,", "               f_GetName(P.Titel, P.Name1) Name1, Person.Name2, Person.Tel1", "FROM PARTEI", "LEFT JOIN Person P ON Partei.Person=Person.ID", "WHERE Objekt=:Nummer"}},
    {"TAWohnung", "insert", {"insert into PARTEI", "  (ID, OBJEKT, WGSNR, PERSON, KUNDE, STIEGE, GESCHOSS, LFDNR)", "values", "  (:ID, :OBJEKT, :WGSNR, :PERSON, :KUNDE, :STIEGE, :GESCHOSS, :LFDNR)"}},
    {"TAWohnung", "update", {"update PARTEI", "set", "  ID = :ID,", "  OBJEKT = :OBJEKT,", "  WGSNR = :WGSNR,", "  PERSON = :PERSON,", "  KUNDE = :KUNDE,", "  STIEGE = :STIEGE,", "  GESCHOSS = :GESCHOSS,", "  LFDNR = :LFDNR", "where", "  ID = :OLD_ID"}},
    {"TAWohnung", "delete", {"delete from PARTEI", "where", "  ID = :OLD_ID"}},
    {"TAQuellListe", "select", {"SELECT O.ID, O.Nummer, O.ObjektTyp, O.Kunde, ", "       O.Firma, O.Mitarbeiter, O.Suchcode, O.Bewohner, ", "       O.PauschalBetrag, O.Preisklasse, O.Modus, O.Aliquot,", "       Person.Anrede, P.Titel, P.Name1, ", "       Person.Name2, Person.Name3, Person.Tel1, Person.Tel2, Person.Fax,", "       u_Str2Name(P.Titel, P.Vorname, P.Name1) Titelname,", "       u_Str2Adresse(Ad.Strasse, P.HNR, P.HNRTXT) Adresse,", "       Ort.PLZ, Ort.Ort, P.HNR, P.HNRTXT,", "       Adresse.Strasse, O.Bearbeitung, O.Kehrbuch", "FROM Objekt O", "JOIN Person P ON Objekt.Bewohner=Person.ID ", "JOIN Adresse Ad ON Person.Adresse=Adresse.ID", "JOIN Ort ON Adresse.Ort=Ort.ID", "ORDER BY O.Nummer"}},
    {"TAQuellListe", "delete", {"DELETE FROM Objekt WHERE Nummer=:OLD_NUMMER"}},
    {"TAZielListe", "select", {"SELECT O.ID, O.Nummer, O.ObjektTyp, O.Kunde, ", "       O.Firma, O.Mitarbeiter, O.Suchcode, O.Bewohner, ", "       O.PauschalBetrag, O.Preisklasse, O.Modus, O.Aliquot,", "       Person.Anrede, P.Titel, P.Name1, ", "       Person.Name2, Person.Name3, Person.Tel1, Person.Tel2, Person.Fax,", "       u_Str2Adresse(Ad.Strasse, P.HNR, P.HNRTXT) Adresse,", "       u_Str2Name(P.Titel, P.Vorname, P.Name1) Titelname,", "       Ort.PLZ, Ort.Ort, HNR, HNRTXT,", "       Adresse.Strasse, O.Bearbeitung, O.Kehrbuch", "FROM Objekt O", "JOIN Person P ON Objekt.Bewohner=Person.ID ", "JOIN Adresse Ad ON Person.Adresse=Adresse.ID", "JOIN Ort ON Adresse.Ort=Ort.ID", "ORDER BY Nummer", ""}},
    {"TAWohnung", "refresh", {"SELECT Partei.ID, Partei.WgsNr, Partei.Person, Partei.Objekt, Partei.Kunde,",
                              "               Partei.Stiege, Partei.Geschoss, Partei.Lfdnr,",
                              "               f_GetName(P.Titel, P.Name1) Name1, Person.Name2, Person.Tel1",
                              "FROM PARTEI", "LEFT JOIN Person P ON Partei.Person=Person.ID",
                              "WHERE Objekt=:Objekt AND WgsNr=:Wgsnr"}},
};

QString statementOf(QObject *component, const QString &kind)
{
    if (auto *query = qobject_cast<TQXQuery *>(component))
        return query->SQL();
    auto *dataSet = qobject_cast<TQXDataSet *>(component);
    if (kind == "select")
        return dataSet->SelectSQL();
    if (kind == "insert")
        return dataSet->InsertSQL();
    if (kind == "update")
        return dataSet->UpdateSQL();
    if (kind == "delete")
        return dataSet->DeleteSQL();
    return dataSet->RefreshSQL();
}

TEST_F(ConversionTest, StatementsAreKeptLineByLineAndTheDatabaseAcceptsThem)
{
    for (const Statement &s : statements) {
        QObject *component = module->findChild<QObject *>(s.component, Qt::FindDirectChildrenOnly);
        ASSERT_NE(component, nullptr) << s.component;
        const QString text = statementOf(component, s.kind);
        EXPECT_EQ(text.split(u'\n'), s.lines) << s.component << " " << s.kind;

        TQXQuery check;
        check.SetDatabase(connection->DB);
        check.SetTransaction(module->Transaction);
        check.SetOptions(TQXQuery::qoStartTransaction);
        if (!module->Transaction->Active())
            module->Transaction->StartTransaction();
        check.SetSQL(text);
        EXPECT_NO_THROW(check.Prepare()) << s.component << " " << s.kind;
    }
}

// The queries and datasets of the module and nothing else.
TEST_F(ConversionTest, ModuleHasItsQueriesAndDatasets)
{
    QStringList names;
    for (QObject *child : module->children())
        if (qobject_cast<TQXQuery *>(child) || qobject_cast<TQXDataSet *>(child))
            names << child->objectName();
    EXPECT_EQ(names, QStringList({"SPGetID", "SPFang", "SPFangNr", "SPFeuerstaette", "SPFeuerNr", "SPEmission",
                                  "SPPlanleistung", "SPMangel", "SPNotiz", "SPOLE", "SPObjektabrechnung",
                                  "SPLeistungsabrechnung", "SPTermin", "SPDokument", "SPBefund", "SPQuelleSperren",
                                  "SPQuelleLoeschen", "TAQuelle", "TAZiel",
                                  "TAWohnung", "TAQuellListe", "TAZielListe"}));
}

} // namespace
