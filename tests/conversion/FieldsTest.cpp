// The field definitions of the conversion module's datasets, in field order.
#include "ConversionFixture.h"

namespace {

// A field as one line: name, type (text with its size), then what differs
// from a plain field.
QString describe(const TQXField *field)
{
    QString line = field->FieldName() + u' ';
    if (qobject_cast<const TQXStringField *>(field)) {
        line += QStringLiteral("text%1").arg(field->Size());
        if (field->DisplayWidth() != field->Size())
            line += QStringLiteral(" width%1").arg(field->DisplayWidth());
    } else if (auto *money = qobject_cast<const TQXCurrencyField *>(field)) {
        line += money->Brutto() ? QStringLiteral("money brutto") : QStringLiteral("money");
    } else if (auto *date = qobject_cast<const TQXDateField *>(field)) {
        line += date->WithTime() ? QStringLiteral("datetime") : QStringLiteral("date");
    } else {
        line += field->DataType() == ftSmallint ? QStringLiteral("int16") : QStringLiteral("int32");
    }
    if (field->FieldKind() == fkCalculated)
        line += QStringLiteral(" calculated");
    if (field->EmptyStrToNull())
        line += QStringLiteral(" null");
    if (!field->Visible())
        line += QStringLiteral(" hidden");
    if (!field->DisplayFormat().isEmpty())
        line += QStringLiteral(" format ") + field->DisplayFormat();
    if (!field->ConstraintErrorMessage().isEmpty())
        line += QStringLiteral(" message ") + field->ConstraintErrorMessage();
    return line;
}

QStringList fieldsOf(const TQXDataSet *dataSet)
{
    QStringList lines;
    for (const TQXField *field : dataSet->Fields())
        lines << describe(field);
    return lines;
}

TEST_F(ConversionTest, FieldsOfTheConversionDatasets)
{
    EXPECT_EQ(fieldsOf(module->TAQuelle), QStringList({"ID int32", "NUMMER text10 null", "KUNDE text10 null",
                                                       "BEWOHNER int32", "HNR int16", "HNRTXT text40 null"}));
    // The target is only read.
    EXPECT_EQ(fieldsOf(module->TAZiel), QStringList({"ID int32", "NUMMER text10", "KUNDE text10"}));
    EXPECT_EQ(fieldsOf(module->TAWohnung),
              QStringList({"ID int32", "OBJEKT text10 null hidden message Partei ist keinem Objekt zugeordnet",
                           "WGSNR text10 null message Türnummer muß angegeben werden. (ESC-Taste drücken)",
                           "STIEGE text10 null", "GESCHOSS text10 null", "NAME1 text82 null",
                           "KUNDE text10 null message Unbekannte Kundennummer",
                           "PERSON int32 hidden message Name der Partei noch nicht angelegt", "NAME2 text80 null",
                           "TEL1 text80 null", "LFDNR int16"}));
}

TEST_F(ConversionTest, FieldsOfTheLists)
{
    EXPECT_EQ(fieldsOf(module->TAQuellListe),
              QStringList({"NUMMER text10 null", "TITELNAME text254 width30 null", "ADRESSE text254 width30 null",
                           "PLZ text6 null", "ORT text40 null", "KEHRBUCH text10 null", "ID int32",
                           "OBJEKTTYP text40 null", "KUNDE text10 null", "FIRMA int16", "MITARBEITER text1 null",
                           "SUCHCODE text40 null", "BEWOHNER int32", "PAUSCHALBETRAG money", "PREISKLASSE int16",
                           "MODUS int16", "ALIQUOT text1 null", "ANREDE text255 null", "TITEL text40 null",
                           "NAME1 text40 null", "NAME2 text80 null", "NAME3 text255 null", "TEL1 text80 null",
                           "TEL2 text80 null", "FAX text80 null", "STRASSE text40 null", "BEARBEITUNG date",
                           "HNR int16", "HNRTXT text40 null", "Hausnr text20 calculated"}));
    EXPECT_EQ(fieldsOf(module->TAZielListe),
              QStringList({"NUMMER text10 null", "TITELNAME text254 width30 null", "ADRESSE text254 width30 null",
                           "PLZ text6 null", "ORT text40 null", "NAME1 text40 null", "NAME2 text80 null",
                           "NAME3 text255 null", "TEL1 text80 null", "TEL2 text80 null", "OBJEKTTYP text40 null",
                           "KUNDE text10 null", "FIRMA int32", "MITARBEITER text1 null", "SUCHCODE text40 null",
                           "PAUSCHALBETRAG money", "FAX text80 null",
                           "BEARBEITUNG datetime format dd.mm.yyyy hh:mm AMPM", "KEHRBUCH text10 null",
                           "PREISKLASSE int32 hidden", "MODUS int32", "ALIQUOT text1 null", "BEWOHNER int32 hidden",
                           "ANREDE text255 null", "TITEL text40 null", "STRASSE text40 null", "ID int32 hidden",
                           "HNRTXT text40 null", "HNR int16"}));
    // The party list is the detail of the target list.
    EXPECT_EQ(module->TAWohnung->DataSource(), module->SRZielliste);
    EXPECT_EQ(module->SRZielliste->DataSet(), module->TAZielListe);
    EXPECT_TRUE(module->TAWohnung->WaitEndMasterScroll());
    EXPECT_EQ(module->Transaction->TimeoutAction(), TQXTransaction::TACommit);
}

// Database errors and the error log name a component by its owners' names.
TEST_F(ConversionTest, ComponentsAreNamedThroughTheModule)
{
    EXPECT_EQ(componentPath(module->TAQuelle), QStringLiteral("DMObjektAlsTolvane.TAQuelle"));
    EXPECT_EQ(componentPath(module->SPFang), QStringLiteral("DMObjektAlsTolvane.SPFang"));
}

} // namespace
