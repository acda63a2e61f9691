/*
 * Builds the source and target object lists on top of the conversion module. The local helpers
 * turn tables of field definitions into typed fields, and lines of SQL into datasets loaded to
 * memory. The constructor makes both lists, then ties the base class's TAWohnung to the target
 * list through SRZielliste, so that the parties follow the current target row. The source list
 * also has a house number column that no statement selects; it is computed from two other fields
 * through the OnCalcFields handler.
 */
#include "conversion/DatenObjektAlsParteiListe.h"

namespace {

// One field of a list, in column order: text fields carry their size and store
// an empty text as NULL.
enum class Kind { Text, Small, Integer, Money, Date };
// The size counts for Text alone; the other kinds leave it at 0, so that an entry such as {"ID",
// Kind::Integer} is complete.
struct FieldDef
{
    const char *name;
    Kind kind;
    int size = 0;
};

// Maps a kind to its field class. The new field is handed the dataset in its constructor, which is
// why addFields can ignore the returned pointer. A new Kind needs a case here as well.
TQXField *addField(TQXDataSet *dataSet, const FieldDef &def)
{
    const QString name = QString::fromLatin1(def.name);
    switch (def.kind) {
    case Kind::Text: {
        auto *field = new TQXStringField(dataSet, name, def.size);
        field->SetEmptyStrToNull(true);
        return field;
    }
    case Kind::Small:
        // A small column uses the same class as an integer one and differs just in the data type
        // passed to it.
        return new TQXIntegerField(dataSet, name, ftSmallint);
    case Kind::Integer:
        return new TQXIntegerField(dataSet, name);
    case Kind::Money:
        return new TQXCurrencyField(dataSet, name);
    case Kind::Date:
        return new TQXDateField(dataSet, name);
    }
    // Not reached for the five kinds above, which each return from their case.
    return nullptr;
}

// Creates the fields in the order of the definitions, so reordering an initializer list reorders
// the fields of the dataset.
void addFields(TQXDataSet *dataSet, std::initializer_list<FieldDef> defs)
{
    for (const FieldDef &def : defs)
        addField(dataSet, def);
}

// Makes a dataset without fields or transaction; the caller adds the fields afterwards. Both lists
// go through here, so a change to the loading mode affects both.
TQXDataSet *makeList(QObject *owner, const char *name, const QStringList &select)
{
    auto *dataSet = new TQXDataSet(owner);
    dataSet->setObjectName(QString::fromLatin1(name));
    dataSet->SetSelectSQL(statementText(select));
    dataSet->SetLoadToMem(true);
    return dataSet;
}

} // namespace

// The base constructor has run by now, so TAWohnung exists and can be linked at the end. Within
// the body a list's fields must be added before FieldByName looks them up.
TDMObjektAlsParteiListe::TDMObjektAlsParteiListe(QObject *owner)
    : TDMObjektAlsPartei(owner)
{
    setObjectName(QStringLiteral("DMObjektAlsParteiListe"));
    TAQuellListe = makeList(this, "TAQuellListe",
                            {"SELECT O.ID, O.Nummer, O.ObjektTyp, O.Kunde, ",
                             "       O.Firma, O.Mitarbeiter, O.Suchcode, O.Bewohner, ",
                             "       O.PauschalBetrag, O.Preisklasse, O.Modus, O.Aliquot,",
                             "       Person.Anrede, P.Titel, P.Name1, ",
                             "       Person.Name2, Person.Name3, Person.Tel1, Person.Tel2, Person.Fax,",
                             "       u_Str2Name(P.Titel, P.Vorname, P.Name1) Titelname,",
                             "       u_Str2Adresse(Ad.Strasse, P.HNR, P.HNRTXT) Adresse,",
                             "       Ort.PLZ, Ort.Ort, P.HNR, P.HNRTXT,",
                             "       Adresse.Strasse, O.Bearbeitung, O.Kehrbuch", "FROM Objekt O",
                             "JOIN Person P ON Objekt.Bewohner=Person.ID ",
                             "JOIN Adresse Ad ON Person.Adresse=Adresse.ID", "JOIN Ort ON Adresse.Ort=Ort.ID",
                             "ORDER BY O.Nummer"});
    // The source list alone gets a delete statement, keyed by the object number; TAZielListe is
    // given none here.
    TAQuellListe->SetDeleteSQL(statementText({"DELETE FROM Objekt WHERE Nummer=:OLD_NUMMER"}));
    TAQuellListe->OnCalcFields = [this](TQXDataSet *dataSet) { TAQuellListeCalcFields(dataSet); };
    // The fields are listed in another order than the statement selects them: ID comes first in
    // the select but seventh here. The names tie the two together, so a renamed column or alias
    // has to change in both places.
    addFields(TAQuellListe,
              {{"NUMMER", Kind::Text, 10},  {"TITELNAME", Kind::Text, 254},  {"ADRESSE", Kind::Text, 254},
               {"PLZ", Kind::Text, 6},      {"ORT", Kind::Text, 40},         {"KEHRBUCH", Kind::Text, 10},
               {"ID", Kind::Integer},       {"OBJEKTTYP", Kind::Text, 40},   {"KUNDE", Kind::Text, 10},
               {"FIRMA", Kind::Small},      {"MITARBEITER", Kind::Text, 1},  {"SUCHCODE", Kind::Text, 40},
               {"BEWOHNER", Kind::Integer}, {"PAUSCHALBETRAG", Kind::Money}, {"PREISKLASSE", Kind::Small},
               {"MODUS", Kind::Small},      {"ALIQUOT", Kind::Text, 1},      {"ANREDE", Kind::Text, 255},
               {"TITEL", Kind::Text, 40},   {"NAME1", Kind::Text, 40},       {"NAME2", Kind::Text, 80},
               {"NAME3", Kind::Text, 255},  {"TEL1", Kind::Text, 80},        {"TEL2", Kind::Text, 80},
               {"FAX", Kind::Text, 80},     {"STRASSE", Kind::Text, 40},     {"BEARBEITUNG", Kind::Date},
               {"HNR", Kind::Small},        {"HNRTXT", Kind::Text, 40}});
    // No size is passed, so the field has the default size of its class. TAQuellListeCalcFields
    // asks the field for that size instead of assuming a number.
    auto *hausnr = new TQXStringField(TAQuellListe, QStringLiteral("Hausnr"));
    // The select has no column of this name; as a calculated field it gets its value from
    // TAQuellListeCalcFields.
    hausnr->SetFieldKind(fkCalculated);
    // The name and address fields hold up to 254 characters; a display width of 30 limits what is
    // shown, not what is stored.
    TAQuellListe->FieldByName(QStringLiteral("TITELNAME"))->SetDisplayWidth(30);
    TAQuellListe->FieldByName(QStringLiteral("ADRESSE"))->SetDisplayWidth(30);

    TAZielListe = makeList(
        this, "TAZielListe",
        {"SELECT O.ID, O.Nummer, O.ObjektTyp, O.Kunde, ",
         "       O.Firma, O.Mitarbeiter, O.Suchcode, O.Bewohner, ",
         "       O.PauschalBetrag, O.Preisklasse, O.Modus, O.Aliquot,",
         "       Person.Anrede, P.Titel, P.Name1, ",
         "       Person.Name2, Person.Name3, Person.Tel1, Person.Tel2, Person.Fax,",
         "       u_Str2Adresse(Ad.Strasse, P.HNR, P.HNRTXT) Adresse,",
         "       u_Str2Name(P.Titel, P.Vorname, P.Name1) Titelname,", "       Ort.PLZ, Ort.Ort, HNR, HNRTXT,",
         "       Adresse.Strasse, O.Bearbeitung, O.Kehrbuch", "FROM Objekt O",
         "JOIN Person P ON Objekt.Bewohner=Person.ID ", "JOIN Adresse Ad ON Person.Adresse=Adresse.ID",
         "JOIN Ort ON Adresse.Ort=Ort.ID", "ORDER BY Nummer", ""});
    // FIRMA, PREISKLASSE and MODUS are Integer here but Small in the source list, so code that
    // handles fields of both lists must not expect equal data types.
    addFields(TAZielListe, {{"NUMMER", Kind::Text, 10},    {"TITELNAME", Kind::Text, 254},
                            {"ADRESSE", Kind::Text, 254},  {"PLZ", Kind::Text, 6},
                            {"ORT", Kind::Text, 40},       {"NAME1", Kind::Text, 40},
                            {"NAME2", Kind::Text, 80},     {"NAME3", Kind::Text, 255},
                            {"TEL1", Kind::Text, 80},      {"TEL2", Kind::Text, 80},
                            {"OBJEKTTYP", Kind::Text, 40}, {"KUNDE", Kind::Text, 10},
                            {"FIRMA", Kind::Integer},      {"MITARBEITER", Kind::Text, 1},
                            {"SUCHCODE", Kind::Text, 40},  {"PAUSCHALBETRAG", Kind::Money},
                            {"FAX", Kind::Text, 80},       {"BEARBEITUNG", Kind::Date},
                            {"KEHRBUCH", Kind::Text, 10},  {"PREISKLASSE", Kind::Integer},
                            {"MODUS", Kind::Integer},      {"ALIQUOT", Kind::Text, 1},
                            {"BEWOHNER", Kind::Integer},   {"ANREDE", Kind::Text, 255},
                            {"TITEL", Kind::Text, 40},     {"STRASSE", Kind::Text, 40},
                            {"ID", Kind::Integer},         {"HNRTXT", Kind::Text, 40},
                            {"HNR", Kind::Small}});
    TAZielListe->FieldByName(QStringLiteral("TITELNAME"))->SetDisplayWidth(30);
    TAZielListe->FieldByName(QStringLiteral("ADRESSE"))->SetDisplayWidth(30);
    // The cast is unchecked and relies on BEARBEITUNG being defined as Kind::Date above. Another
    // kind there would still compile but make this pointer wrong.
    auto *bearbeitung = static_cast<TQXDateField *>(TAZielListe->FieldByName(QStringLiteral("BEARBEITUNG")));
    // The time of day is switched on for the target list; the source list's BEARBEITUNG keeps the
    // field's default.
    bearbeitung->SetWithTime(true);
    bearbeitung->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:mm AMPM"));
    // Hidden fields stay part of the dataset, so code can still read them by name.
    for (const char *hidden : {"PREISKLASSE", "BEWOHNER", "ID"})
        TAZielListe->FieldByName(QString::fromLatin1(hidden))->SetVisible(false);

    // The data source stands between master and detail: TAZielListe is the master, TAWohnung the
    // detail linked to it below.
    SRZielliste = new TQXDataSource(this);
    SRZielliste->setObjectName(QStringLiteral("SRZielliste"));
    SRZielliste->SetDataSet(TAZielListe);

    // The lists and the conversion get their transaction from SetTransaction;
    // the two renaming queries stay in the connection's until then.
    SetConversionTransaction(nullptr);
    TAWohnung->SetDataSource(SRZielliste);
    TAWohnung->SetWaitEndMasterScroll(true);
}

// Runs as the OnCalcFields handler of the source list. HNR 12 with HNRTXT "/2/5" gives "12/2/5".
void TDMObjektAlsParteiListe::TAQuellListeCalcFields(TQXDataSet *dataSet)
{
    const TQXField *hnr = dataSet->FieldByName(QStringLiteral("HNR"));
    TQXField *hausnr = dataSet->FieldByName(QStringLiteral("Hausnr"));
    // A NULL house number adds nothing, so that the result is then the text alone and not a number
    // the record does not have.
    const QString text = (hnr->IsNull() ? QString() : hnr->AsString())
                         + dataSet->FieldByName(QStringLiteral("HNRTXT"))->AsString();
    // Cut to the size of the field, since number and text together can be longer than the field
    // holds.
    hausnr->SetAsString(text.left(hausnr->Size()));
}
