// The round trips to the database server that the clerk's actions cost, as
// the proxy in front of a private loopback server counts them. Every count is
// taken on a warm module (its statements prepared, the catalog read), as the
// clerk meets it after the first conversion of the session; a change that
// adds a round trip to one of them shows here.
#include "ConversionFixture.h"
#include "DelayProxy.h"
#include "FirebirdServer.h"

#include "ConverterControls.h"

#include "conversion/ConversionJournal.h"
#include "conversion/ConversionPreview.h"
#include "forms/FormKonverter.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

class RoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        database = std::make_unique<TestDatabase>();
        QStringList rows = fixtureRows();
        // A target without any of the source's designations.
        rows << QStringLiteral("INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (4, 'Z01', 3)")
             << QStringLiteral("GRANT ROLLE_MEISTER TO TOLVANE");
        database->sql().execute(rows);
        database->closeSql();
        server.start();
        proxy = std::make_unique<DelayProxy>(server.port(), std::chrono::milliseconds(0),
                                             std::chrono::minutes(5));
        proxy->start();

        connection = std::make_unique<TDMDBConnect>();
        connection->DB->SetDBName(proxy->connectionString(database->path()));
        connection->DB->DBParams() = server.loginParams();
        ASSERT_TRUE(connection->OpenConnection());
        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    }
    void TearDown() override
    {
        if (module)
            module->close();
        module.reset();
        connection.reset();
        proxy.reset();
        server.stop();
    }

    // The round trips of `action`.
    int roundTrips(const std::function<void()> &action)
    {
        proxy->resetRoundTrips();
        action();
        return proxy->roundTrips();
    }
    bool convert(const QString &source, const QString &target)
    {
        return module->ConvertToParty(source, target, {}, QStringLiteral("2"), QStringLiteral("5"), 3).Done;
    }

    std::unique_ptr<TestDatabase> database;
    FirebirdServer server;
    std::unique_ptr<DelayProxy> proxy;
    std::unique_ptr<TDMDBConnect> connection;
    std::unique_ptr<TDMObjektAlsTolvane> module;
    MessageRecorder messages;
};

TEST_F(RoundTripTest, ActionsOfTheClerkStayWithinTheirRoundTrips)
{
    // The session's first preview starts the module's transaction, reads the
    // catalog in one statement and prepares its own one.
    EXPECT_LE(roundTrips([&] {
                  module->Preview->Read(QStringLiteral("S07"), QStringLiteral("Z01"), QStringLiteral("5"), 3);
              }),
              5);
    // The first conversion of the session prepares the statements (those of
    // the renames too: S07 and T01 share designations) and reads the catalog.
    ASSERT_TRUE(convert(QStringLiteral("S07"), QStringLiteral("T01")));
    module->Transaction->RollbackRetaining();
    module->Preview->Read(QStringLiteral("S07"), QStringLiteral("T01"), QStringLiteral("5"), 3);

    const struct
    {
        const char *action;
        int most;
        std::function<void()> run;
    } cases[] = {
        // One statement, executed and fetched in one go.
        {"preview", 1,
         [&] {
             EXPECT_FALSE(
                 module->Preview->Read(QStringLiteral("S07"), QStringLiteral("Z01"), QStringLiteral("5"), 3)
                     .WouldFail());
         }},
        // The conversion reads what it changes, before and after, to be taken
        // back after its save: the source's row and the rows of both objects.
        {"conversion", 38, [&] { EXPECT_TRUE(convert(QStringLiteral("S07"), QStringLiteral("Z01"))); }},
        {"undo", 1, [&] { EXPECT_TRUE(module->UndoLastConversion()); }},
        // Each clashing table costs the failed re-pointing, the list of its
        // clashes, the rename and the re-pointing once more.
        {"conversion with renames", 46,
         [&] { EXPECT_TRUE(convert(QStringLiteral("S07"), QStringLiteral("T01"))); }},
        {"save", 1,
         [&] {
             ConversionJournal journal(database->folder() + QStringLiteral("/journal.csv"));
             EXPECT_TRUE(module->SaveConversions(journal));
         }},
    };
    for (const auto &c : cases) {
        const int counted = roundTrips(c.run);
        EXPECT_LE(counted, c.most) << c.action;
        EXPECT_TRUE(messages.texts().isEmpty())
            << c.action << ": " << messages.texts().join(u'|').toStdString();
    }
    // The counting itself: one statement, one round trip.
    EXPECT_EQ(roundTrips([&] { module->Transaction->SetSavePoint(QStringLiteral("X")); }), 1);
}

// The clerk typing in the converter window once its lists are read: each key
// (a lookup moving its list, the source's address read) and each update of
// the preview after the pause waits for the server once at most; what the
// first keys need was made ready while the lists were read.
TEST_F(RoundTripTest, TypingInTheWindowWaitsForTheServerOnceAKeyAtMost)
{
    TFOKonverter window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.ListsLoading(); }));
    const ConverterControls ui(&window);
    // The window left to itself until its timers have run out (the
    // preview's pause, the parties read once the target list stops moving):
    // each turn of its event loop is counted.
    auto idle = [&](const char *after) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 500) {
            EXPECT_LE(roundTrips([] { QCoreApplication::processEvents(); }), 1) << after;
            QThread::msleep(1);
        }
    };
    auto type = [&](QLineEdit *edit, const QByteArray &text) {
        edit->setFocus();
        edit->selectAll();
        for (const char key : text) {
            EXPECT_LE(roundTrips([&] { QTest::keyClick(edit, key); }), 1) << text.constData() << " " << key;
            idle(text.constData());
        }
    };
    type(ui.EDVonObj->EditControl(), "X11");
    type(ui.EDZielObjekt->EditControl(), "T01");
    type(ui.EDTuer, "5");
    type(ui.EDVonObj->EditControl(), "S07");
    EXPECT_EQ(ui.EDVonObj->Text(), QStringLiteral("S07"));
    EXPECT_EQ(ui.EDZielObjekt->Text(), QStringLiteral("T01"));
    EXPECT_TRUE(ui.PreviewPanel->Text->text().contains(QStringLiteral("kann durchgeführt werden")))
        << ui.PreviewPanel->Text->text().toStdString();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    window.Module()->close();
}

} // namespace
