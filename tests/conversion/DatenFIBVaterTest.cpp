/*
 * Checks the base class of the business modules against a real database, using a small module with
 * two datasets and a query. Creating a module ties its components to a connection; the
 * transactions set on it are then spread over those components and over nested modules. The module
 * commits its own transactions on close, leaves lent ones alone and rolls back its own work if it
 * is freed without close. Further tests follow the announcement of pending work and the way errors
 * on opening a dataset are handled.
 */
#include "modulebase/DatenFIBVater.h"
#include "LoggedMessages.h"
#include "messaging/MessageModul.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"

#include "RecordingErrorHandler.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A business module as a form file would declare it: two datasets, a query,
// and optionally its own update and read transactions.
class PartyModule : public TDMFIBVater
{
public:
    // `designDb` goes to TAWohnung alone, so a test can tell a database set at design time from
    // none at all. The transactions made here are children of the module, which makes them its
    // own, unlike one passed in from outside.
    explicit PartyModule(QObject *owner = nullptr, bool ownTransactions = false,
                         TQXDatabase *designDb = nullptr)
        : TDMFIBVater(owner)
    {
        // The names matter to the tests: the log is searched for DMPartei, and the error handler
        // records TAWohnung.
        setObjectName("DMPartei");
        TAWohnung = new TQXDataSet(this);
        TAWohnung->setObjectName("TAWohnung");
        TAWohnung->SetSelectSQL("SELECT ID, WGSNR FROM PARTEI");
        TAWohnung->SetDatabase(designDb);
        TAObjekt = new TQXDataSet(this);
        TAObjekt->setObjectName("TAObjekt");
        TAObjekt->SetSelectSQL("SELECT ID, NUMMER FROM Objekt");
        SPFang = new TQXQuery(this);
        SPFang->setObjectName("SPFang");
        // The ID is a parameter so that each test can write a row of its own and look for it
        // afterwards.
        SPFang->SetSQL("INSERT INTO Ort (ID, PLZ) VALUES (:ID, '1010')");
        if (ownTransactions) {
            auto *update = new TQXTransaction(this);
            update->setObjectName("TRUpdate");
            auto *read = new TQXTransaction(this);
            read->setObjectName("TRRead");
            SetTransaction(update);
            SetReadTransaction(read);
        }
    }

    TQXDataSet *TAWohnung;
    TQXDataSet *TAObjekt;
    TQXQuery *SPFang;
};

class BusinessModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One database serves the whole suite, and what a test commits stays in it. Tests that
        // write to Ort therefore use different IDs, 901 to 904. The commit trigger leaves ordinary
        // transactions alone: without the variable RDB$GET_CONTEXT gives NULL, and the comparison
        // is not true.
        database = std::make_unique<TestDatabase>();
        // A commit fails in a transaction that asked for it.
        database->sql().execute(QStringList{
            "CREATE EXCEPTION COMMIT_ABGELEHNT 'Commit abgelehnt'",
            "CREATE TRIGGER COMMIT_PRUEFUNG ON TRANSACTION COMMIT AS BEGIN"
            " IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'ABLEHNEN') = 'J') THEN EXCEPTION COMMIT_ABGELEHNT; END",
        });
        database->closeSql();
    }
    static void TearDownTestSuite() { database.reset(); }

    // The application's connection module on the test database.
    std::unique_ptr<TDMDBConnect> Connect(const QString &user = "SYSDBA")
    {
        auto connection = std::make_unique<TDMDBConnect>();
        connection->DB->SetDBName(database->path());
        connection->DB->DBParams() = QStringList{"user_name=" + user};
        // EXPECT and not ASSERT, because ASSERT_TRUE returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(connection->OpenConnection());
        return connection;
    }

    // The IDs among `ids` that rows of Ort carry, as committed work shows them.
    static QList<int> CommittedOrte(TDMDBConnect &connection, const QString &ids)
    {
        // Reads in a fresh transaction of the connection module, which must not be active when
        // this is called. Work still uncommitted in a module's or a lent transaction stays
        // invisible, which is what the callers rely on.
        TQXQuery query;
        query.SetDatabase(connection.DB);
        query.SetTransaction(connection.Transaction);
        query.SetSQL("SELECT ID FROM Ort WHERE ID IN (" + ids + ") ORDER BY ID");
        connection.Transaction->StartTransaction();
        QList<int> found;
        for (query.ExecQuery(); !query.Eof(); query.Next())
            found << query.Fields(0).AsInteger();
        query.Close();
        connection.Transaction->Rollback();
        return found;
    }

    static inline std::unique_ptr<TestDatabase> database;
    RecordingErrorHandler handler;
};

// Without a connection module the design-time settings stay, including a missing database. With
// one, all components are moved to its database, even TAWohnung, which had another.
TEST_F(BusinessModuleTest, ComponentsFollowTheConnectionModuleWhenThereIsOne)
{
    TQXDatabase designDb;
    {
        std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>(nullptr, false, &designDb));
        EXPECT_EQ(module->TAWohnung->Database(), &designDb);
        EXPECT_EQ(module->TAObjekt->Database(), nullptr);
    }

    auto connection = Connect();
    // Created with its own transactions so that Transaction() has something whose default database
    // can be checked.
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>(nullptr, true, &designDb));
    for (TQXDataSet *dataSet : {module->TAWohnung, module->TAObjekt})
        EXPECT_EQ(dataSet->Database(), connection->DB);
    EXPECT_EQ(module->SPFang->Database(), connection->DB);
    EXPECT_EQ(module->SPGetID->Database(), connection->DB);
    EXPECT_EQ(module->Transaction()->DefaultDatabase(), connection->DB);
    EXPECT_EQ(module->SPGetID->SQL(), "EXECUTE PROCEDURE Get_ID");
}

// Two modules write one row each, 901 in a transaction of its own and 902 in a lent one. Closing
// both must commit the first and leave the second open.
TEST_F(BusinessModuleTest, OwnTransactionsStartAndAreCommittedByClose)
{
    auto connection = Connect();
    TQXTransaction lent;
    lent.SetDefaultDatabase(connection->DB);
    lent.StartTransaction();

    std::unique_ptr<PartyModule> owning(TDMFIBVater::Create<PartyModule>(nullptr, true));
    TQXTransaction *own = owning->Transaction();
    EXPECT_TRUE(own->Active());
    EXPECT_TRUE(owning->ReadTransaction()->Active());
    QStringList ended;
    // The handlers serve as probes: each notes when its transaction ends, which shows that close
    // ends the read transaction before the update transaction.
    owning->ReadTransaction()->OnUpdatesPending = [&](bool) { ended << "read"; };
    own->OnUpdatesPending = [&](bool) { ended << "update"; };
    owning->SPFang->ParamByName("ID").SetValue(901);
    owning->SPFang->ExecQuery();

    std::unique_ptr<PartyModule> borrowing(TDMFIBVater::Create<PartyModule>());
    borrowing->SetTransaction(&lent);
    borrowing->SPFang->ParamByName("ID").SetValue(902);
    borrowing->SPFang->ExecQuery();

    owning->close();
    borrowing->close();
    EXPECT_EQ(ended, QStringList({"read", "update"}));
    EXPECT_TRUE(lent.Active());
    // Only the module's own transaction was committed.
    EXPECT_EQ(CommittedOrte(*connection, "901, 902"), QList<int>{901});
    lent.Rollback();
}

// The destructor has no caller to report to, so the lost work goes to the log, in one entry with
// the module's name, and no message box appears.
TEST_F(BusinessModuleTest, AModuleFreedWithoutCloseRollsBackItsOwnWorkAndLogsIt)
{
    auto connection = Connect();
    MessageRecorder messages;
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>(nullptr, true));
    module->SPFang->ParamByName("ID").SetValue(904);
    module->SPFang->ExecQuery();

    const QStringList logged = loggedDuring([&] { module.reset(); });

    EXPECT_EQ(logged.size(), 1) << logged.join(u'|').toStdString();
    EXPECT_TRUE(logged.value(0).contains("DMPartei")) << logged.join(u'|').toStdString();
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_TRUE(CommittedOrte(*connection, "904").isEmpty());
}

TEST_F(BusinessModuleTest, ARefusedCommitAtCloseReachesTheOwnerAndNothingIsCommitted)
{
    auto connection = Connect();
    MessageRecorder messages;
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>(nullptr, true));
    module->SPFang->ParamByName("ID").SetValue(903);
    module->SPFang->ExecQuery();
    // Sets the variable inside the module's own transaction, so the commit trigger refuses exactly
    // this one when close tries to commit.
    auto *refuse = new TQXQuery(module.get());
    refuse->SetDatabase(connection->DB);
    refuse->SetTransaction(module->Transaction());
    refuse->SetSQL("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'ABLEHNEN', 'J') FROM RDB$DATABASE");
    refuse->ExecQuery();
    refuse->Close();

    // A try block instead of EXPECT_THROW, because the text of the error is checked too.
    try {
        module->close();
        ADD_FAILURE() << "the refused commit was not reported";
    } catch (const EQXDatabaseError &e) {
        EXPECT_TRUE(e.message().contains("COMMIT_ABGELEHNT")) << e.message().toStdString();
    }
    // The module still holds the uncommitted row when it is freed; that work is rolled back, and
    // what is logged meanwhile is caught here.
    loggedDuring([&] { module.reset(); });
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_TRUE(CommittedOrte(*connection, "903").isEmpty());
}

TEST_F(BusinessModuleTest, SetTransactionMovesDatasetsAndQueries)
{
    TQXTransaction designed, update, read;
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>());
    // A transaction set beforehand does not protect the dataset: SetTransaction replaces it.
    module->TAWohnung->SetTransaction(&designed);
    // Owned by the outer module, which frees it. Ownership is also how the transaction reaches it.
    auto *nested = TDMFIBVater::Create<PartyModule>(module.get());

    module->SetTransaction(&update);
    for (TQXDataSet *dataSet : {module->TAWohnung, module->TAObjekt})
        EXPECT_EQ(dataSet->Transaction(), &update);
    EXPECT_EQ(module->SPFang->Transaction(), &update);
    EXPECT_EQ(module->SPGetID->Transaction(), &update);
    EXPECT_EQ(nested->Transaction(), &update);
    EXPECT_EQ(nested->TAWohnung->Transaction(), &update);
    // Each module enters itself with the transaction, the outer one before the nested one.
    EXPECT_EQ(update.Modules(), (QList<QObject *>{module.get(), nested}));

    // The read transaction takes only what is not on the update transaction.
    module->TAObjekt->SetTransaction(nullptr);
    module->SetReadTransaction(&read);
    EXPECT_EQ(module->TAWohnung->Transaction(), &update);
    EXPECT_EQ(module->TAObjekt->Transaction(), &read);
    EXPECT_EQ(nested->ReadTransaction(), &read);

    // Applied first, the read transaction takes everything; the update
    // transaction then takes only the query that follows it.
    std::unique_ptr<PartyModule> readFirst(TDMFIBVater::Create<PartyModule>());
    readFirst->SetReadTransaction(&read);
    readFirst->SetTransaction(&update);
    EXPECT_EQ(readFirst->TAWohnung->Transaction(), &read);
    EXPECT_EQ(readFirst->SPFang->Transaction(), &read);
    EXPECT_EQ(readFirst->SPGetID->Transaction(), &update);
}

// The module does not own these transactions and may outlive them. It must then answer with null
// instead of keeping a dangling pointer.
TEST_F(BusinessModuleTest, FreedTransactionsAreForgotten)
{
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>());
    auto update = std::make_unique<TQXTransaction>();
    auto read = std::make_unique<TQXTransaction>();
    module->SetTransaction(update.get());
    module->SetReadTransaction(read.get());
    read.reset();
    update.reset();
    EXPECT_EQ(module->Transaction(), nullptr);
    EXPECT_EQ(module->ReadTransaction(), nullptr);
    EXPECT_FALSE(module->HasPendingUpdates());
    module->SetUpdatesPending(true); // no transaction: nothing happens
}

// Repeated calls with true are announced once. A call with false announces 0 but does not clear
// the pending state, which lasts until the transaction ends; after that a new period can be
// announced.
TEST_F(BusinessModuleTest, PendingWorkIsAnnouncedOncePerPendingPeriod)
{
    auto connection = Connect();
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>());
    module->SetTransaction(connection->Transaction);
    module->SetUpdatesPending(true); // no message module yet: nothing happens
    EXPECT_FALSE(module->HasPendingUpdates());

    TMM mm;
    QStringList messages;
    TQXMessageSource listener;
    listener.SetMessageHandler(mm.QX);
    listener.OnMessage = [&](TQXMessage &Mess) {
        EXPECT_EQ(Mess.Sender, module.get());
        messages << QStringLiteral("%1:%2").arg(Mess.Msg).arg(Mess.Payload.toInt());
    };

    connection->Transaction->StartTransaction();
    module->SetUpdatesPending(true);
    module->SetUpdatesPending(true);
    EXPECT_TRUE(module->HasPendingUpdates());
    module->SetUpdatesPending(false);
    EXPECT_TRUE(module->HasPendingUpdates()); // only the transaction's end clears it
    connection->Transaction->CommitRetaining();
    EXPECT_FALSE(module->HasPendingUpdates());
    module->SetUpdatesPending(true);
    module->SetUpdatesPending(false);
    // Five calls give four messages, since the second true stays silent. The last 8:0 comes from
    // SetUpdatesPending(false) itself, as no transaction has ended by then.
    EXPECT_EQ(messages, QStringList({"8:1", "8:0", "8:1", "8:0"}));
    connection->Transaction->Rollback();
}

TEST_F(BusinessModuleTest, ServicesGivenAtCreationAreUsedInsteadOfTheApplications)
{
    auto application = Connect();    // the process-wide connection module
    auto given = Connect("FREMDER"); // a second attachment, which may not read PARTEI
    TMM givenMessages;
    TMM applicationMessages;                  // the process-wide message module
    RecordingErrorHandler applicationHandler; // the process-wide error service
    // The order of creation above matters. The connection module created first stays the
    // process-wide one, whereas the message module created last takes that place; swapping the
    // lines would make the test compare the wrong objects.
    ASSERT_EQ(ConnectionModule, application.get());
    ASSERT_EQ(MM, &applicationMessages);
    QStringList announced;
    TQXMessageSource givenListener, applicationListener;
    givenListener.SetMessageHandler(givenMessages.QX);
    givenListener.OnMessage = [&](TQXMessage &Mess) {
        announced << QStringLiteral("given %1").arg(Mess.Msg);
    };
    applicationListener.SetMessageHandler(applicationMessages.QX);
    applicationListener.OnMessage = [&](TQXMessage &Mess) {
        announced << QStringLiteral("app %1").arg(Mess.Msg);
    };

    std::unique_ptr<PartyModule> module(
        TDMFIBVater::createWith<PartyModule>({given.get(), &handler, &givenMessages}));
    EXPECT_EQ(module->TAWohnung->Database(), given->DB);
    EXPECT_EQ(module->SPGetID->Database(), given->DB);
    module->SetTransaction(given->Transaction);

    // FREMDER may not read PARTEI, so this open fails on the given connection, and the error has
    // to reach the given handler and not the application's.
    module->TAWohnung->Open();
    EXPECT_FALSE(module->TAWohnung->Active());
    EXPECT_EQ(handler.calls, QStringList{"HandleDataSetError -551 TAWohnung"});
    EXPECT_TRUE(applicationHandler.calls.isEmpty());

    // The failed open may or may not have left the transaction running, so it is started only if
    // needed.
    if (!given->Transaction->Active())
        given->Transaction->StartTransaction();
    module->SetUpdatesPending(true);
    EXPECT_EQ(announced, QStringList{"given 8"});
    given->Transaction->Rollback();
}

// The handler sees both errors, but only the missing right (-551) ends there, with the dataset
// left closed. An unknown table (-204) is passed on to the caller as an exception.
TEST_F(BusinessModuleTest, PermissionErrorOnOpenLeavesTheDatasetClosed)
{
    auto connection = Connect("FREMDER");
    std::unique_ptr<PartyModule> module(TDMFIBVater::Create<PartyModule>());
    module->SetTransaction(connection->Transaction);

    module->TAWohnung->Open();
    EXPECT_FALSE(module->TAWohnung->Active());
    EXPECT_EQ(handler.calls, QStringList{"HandleDataSetError -551 TAWohnung"});

    module->TAObjekt->SetSelectSQL("SELECT * FROM KEINE_TABELLE");
    EXPECT_THROW(module->TAObjekt->Open(), EQXDatabaseError);
    EXPECT_EQ(handler.calls.size(), 2);
    EXPECT_EQ(handler.sqlCode, -204);
    if (connection->Transaction->Active())
        connection->Transaction->Rollback();
}

} // namespace
