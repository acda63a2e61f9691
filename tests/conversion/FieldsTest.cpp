// The field definitions of the conversion module's datasets agree with the
// columns the database describes for their statements.
#include "ConversionFixture.h"

namespace {

// A field's kind: its class and, for a text, its size.
QString kindOf(const TQXField *field)
{
    QString kind = QLatin1String(field->metaObject()->className());
    if (qobject_cast<const TQXStringField *>(field))
        kind += QStringLiteral(" size%1").arg(field->Size());
    return kind;
}

// Every data field of `dataSet` beside the field the database layer makes for
// its column (the same statement opened without persistent fields): the same
// kind, and an integer at least as wide as its column.
QStringList mismatches(TDMObjektAlsTolvane &module, TQXDataSet *dataSet)
{
    TQXDataSet described;
    described.SetDatabase(dataSet->Database());
    described.SetTransaction(module.Transaction);
    described.SetSelectSQL(dataSet->SelectSQL());
    described.Open();
    QStringList result;
    int data = 0;
    for (const TQXField *field : dataSet->Fields()) {
        if (field->FieldKind() == fkCalculated)
            continue;
        ++data;
        const TQXField *column = described.FindField(field->FieldName());
        if (!column)
            result << field->FieldName() + QStringLiteral(" has no column");
        else if (kindOf(field) != kindOf(column) || field->DataType() < column->DataType())
            result << field->FieldName() + u' ' + kindOf(field) + QStringLiteral(" / ") + kindOf(column);
    }
    if (data == 0)
        result << QStringLiteral("no data fields");
    return result;
}

TEST_F(ConversionTest, EveryDataFieldMatchesItsColumn)
{
    module->Transaction->StartTransaction();
    for (TQXDataSet *dataSet :
         {module->TAQuelle, module->TAZiel, module->TAWohnung, module->TAQuellListe, module->TAZielListe}) {
        EXPECT_EQ(mismatches(*module, dataSet), QStringList()) << qPrintable(dataSet->objectName());
    }
}

TEST_F(ConversionTest, ThePartiesFollowTheTargetList)
{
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
