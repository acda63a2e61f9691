// Every statement of the conversion module is accepted by the database.
#include "ConversionFixture.h"

namespace {

// The statements of a query or dataset, each with what it is for.
QList<std::pair<QString, QString>> statementsOf(QObject *component)
{
    if (auto *query = qobject_cast<TQXQuery *>(component))
        return {{"SQL", query->SQL()}};
    auto *dataSet = qobject_cast<TQXDataSet *>(component);
    // Children that are neither query nor dataset yield an empty list, which the caller's loop
    // passes over.
    if (!dataSet)
        return {};
    // Unset texts are handed out as well; the caller skips them, so the source dataset counts for
    // 2 of these 5 kinds.
    return {{"select", dataSet->SelectSQL()},
            {"insert", dataSet->InsertSQL()},
            {"update", dataSet->UpdateSQL()},
            {"delete", dataSet->DeleteSQL()},
            {"refresh", dataSet->RefreshSQL()}};
}

TEST_F(ConversionTest, TheDatabasePreparesEveryStatementOfTheModule)
{
    module->Transaction->StartTransaction();
    int prepared = 0;
    for (QObject *component : module->children()) {
        for (const auto &[kind, text] : statementsOf(component)) {
            if (text.isEmpty())
                continue;
            // A separate query prepares the text in the module's transaction: nothing is executed,
            // so no row changes and the component itself is left alone.
            TQXQuery check;
            check.SetDatabase(connection->DB);
            check.SetTransaction(module->Transaction);
            check.SetSQL(text);
            // An expectation, not an assertion: a refused statement is reported with its component
            // and kind, and the others are still tried.
            EXPECT_NO_THROW(check.Prepare())
                << qPrintable(component->objectName()) << " " << qPrintable(kind);
            // Refused statements count too. The sum 19 + 2 + 1 + 5 + 2 + 1 = 30 catches a lost
            // component or an emptied text, which the loop would otherwise skip silently.
            ++prepared;
        }
    }
    // 19 queries; the source 2, the target 1, the parties 5, the source list
    // 2 and the target list 1 statements.
    EXPECT_EQ(prepared, 30);
}

// The queries and datasets of the module and nothing else.
TEST_F(ConversionTest, ModuleHasItsQueriesAndDatasets)
{
    // Qt keeps children in the order they were added, so the comparison fixes that order too: 19
    // queries, then 5 datasets.
    QStringList names;
    for (QObject *child : module->children())
        if (qobject_cast<TQXQuery *>(child) || qobject_cast<TQXDataSet *>(child))
            names << child->objectName();
    EXPECT_EQ(names, QStringList({"SPGetID",
                                  "SPFang",
                                  "SPFangNr",
                                  "SPFeuerstaette",
                                  "SPFeuerNr",
                                  "SPEmission",
                                  "SPPlanleistung",
                                  "SPMangel",
                                  "SPNotiz",
                                  "SPBefund",
                                  "SPDokument",
                                  "SPTermin",
                                  "SPOLE",
                                  "SPObjektabrechnung",
                                  "SPLeistungsabrechnung",
                                  "SPFangNrListe",
                                  "SPFeuerNrListe",
                                  "SPQuelleSperren",
                                  "SPQuelleLoeschen",
                                  "TAQuelle",
                                  "TAZiel",
                                  "TAWohnung",
                                  "TAQuellListe",
                                  "TAZielListe"}));
}

} // namespace
