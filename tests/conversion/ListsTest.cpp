// The source, target and party lists of the conversion module.
#include "ConversionFixture.h"

#include <QTest>

namespace {

// Each test starts with the lists closed and calls openLists() itself, because opening them is
// part of what some tests check.
class Lists : public ConversionTest
{
protected:
    // Objects that exist but cannot be listed: no occupant, an occupant
    // without address, an address without place. Person 4 has no house
    // number, only its text.
    void extraSetUp(TestConnection &sql) override
    {
        // Objects 4, 5 and 6 each break the chain from object to occupant to address to place at a
        // different link. Object 7 (H4) has the whole chain and must be listed. Party 3 gives T01
        // a second party, so the party list has more than one row to show. Rows are inserted after
        // the rows they refer to.
        sql.execute({"INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (2, 'Ortlos', NULL)",
                     "INSERT INTO Person (ID, NAME1, ADRESSE) VALUES (5, 'Ohne Adresse', NULL)",
                     "INSERT INTO Person (ID, NAME1, ADRESSE) VALUES (6, 'Ohne Ort', 2)",
                     "INSERT INTO Person (ID, NAME1, ADRESSE, HNRTXT) VALUES (4, 'Berger', 1, '/3')",
                     "INSERT INTO Objekt (ID, NUMMER) VALUES (4, 'N1')",
                     "INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (5, 'N2', 5)",
                     "INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (6, 'N3', 6)",
                     "INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (7, 'H4', 4)",
                     "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (3, 'T01', '2', 1)"});
    }

    // Walks the dataset itself, so its cursor ends up behind the last row. Any Locate a test
    // depends on has to come after this call, or be repeated.
    static QStringList column(TQXDataSet *dataSet, const char *field)
    {
        QStringList values;
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
            values << dataSet->FieldByName(field)->AsString();
        return values;
    }

    void openLists()
    {
        module->TAQuellListe->Open();
        module->TAZielListe->Open();
        module->TAWohnung->Open();
    }
};

TEST_F(Lists, ObjectsWithoutOccupantAddressOrPlaceAreNotListed)
{
    openLists();
    const QStringList listed{"H4", "S07", "T01", "X11"};
    EXPECT_EQ(column(module->TAQuellListe, "NUMMER"), listed);
    EXPECT_EQ(column(module->TAZielListe, "NUMMER"), listed);
    // Nothing here starts the transaction explicitly; opening the lists does.
    EXPECT_TRUE(module->Transaction->Active());
}

TEST_F(Lists, HausnrIsTheHouseNumberFollowedByItsText)
{
    openLists();
    // The values come in the order of NUMMER: H4, S07, T01, X11. H4's occupant has no number, so
    // only the text "/3" remains.
    EXPECT_EQ(column(module->TAQuellListe, "Hausnr"), QStringList({"/3", "12/2/5", "3", "4"}));
    ASSERT_TRUE(module->TAQuellListe->Locate("NUMMER", "S07", 0));
    EXPECT_EQ(module->TAQuellListe->FieldByName("ADRESSE")->AsString(), "Hauptstraße 12/2/5");
    EXPECT_EQ(module->TAQuellListe->FieldByName("TITELNAME")->AsString(), "Huber");
}

TEST_F(Lists, PartyListFollowsTheTargetListOnceItStandsStill)
{
    openLists();
    // qWaitFor keeps processing events while it polls, which lets the delayed refresh of the party
    // list run. It returns false if the rows don't arrive before its timeout.
    auto partiesShownFor = [this](const QStringList &objects) {
        return QTest::qWaitFor([&] { return column(module->TAWohnung, "OBJEKT") == objects; });
    };
    ASSERT_TRUE(module->TAZielListe->Locate("NUMMER", "T01", 0));
    ASSERT_TRUE(partiesShownFor({"T01", "T01"}));
    EXPECT_EQ(column(module->TAWohnung, "WGSNR"), QStringList({"1", "2"}));
    EXPECT_EQ(column(module->TAWohnung, "NAME1"), QStringList({"Maier", "Huber"}));

    // While the target list moves, the party list waits.
    ASSERT_TRUE(module->TAZielListe->Locate("NUMMER", "X11", 0));
    // Read directly after the Locate, with no event processing in between; a wait here would let
    // the refresh run and show X11's parties.
    EXPECT_EQ(column(module->TAWohnung, "OBJEKT"), QStringList({"T01", "T01"}));
    ASSERT_TRUE(partiesShownFor({}));

    // A conversion into another object still shows its party here.
    ASSERT_TRUE(convert("S07", "T01", "5"));
    // The target list still stands on X11, which has no parties, so the one row is the new party,
    // not T01's earlier two.
    EXPECT_EQ(column(module->TAWohnung, "OBJEKT"), QStringList({"T01"}));
}

TEST_F(Lists, ListsStayOpenAcrossASaveAndCloseWhenTheWorkIsDiscarded)
{
    openLists();
    ASSERT_TRUE(convert("S07", "T01", "5"));
    // A retaining commit keeps the transaction context, and with it the open cursors; the full
    // rollback below ends it.
    module->Transaction->CommitRetaining();
    for (TQXDataSet *list : {module->TAQuellListe, module->TAZielListe, module->TAWohnung})
        EXPECT_TRUE(list->Active()) << list->objectName().toStdString();

    module->Transaction->Rollback();
    for (TQXDataSet *list : {module->TAQuellListe, module->TAZielListe, module->TAWohnung})
        EXPECT_FALSE(list->Active()) << list->objectName().toStdString();
}

TEST_F(Lists, EveryDatasetAndQueryWorksInTheModulesTransaction)
{
    // children() gives direct children only; those that are neither query nor dataset are passed
    // over.
    for (QObject *child : module->children()) {
        if (auto *query = qobject_cast<TQXQuery *>(child)) {
            EXPECT_EQ(query->Transaction(), module->Transaction) << query->objectName().toStdString();
        } else if (auto *dataSet = qobject_cast<TQXDataSet *>(child)) {
            EXPECT_EQ(dataSet->Transaction(), module->Transaction) << dataSet->objectName().toStdString();
        }
    }
    // Creating the module must not begin a transaction.
    EXPECT_FALSE(module->Transaction->Active());
    EXPECT_EQ(module->Transaction->DefaultDatabase(), connection->DB);
}

} // namespace
