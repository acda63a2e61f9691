// The private loopback server: it accepts its own users with their
// passwords, refuses anything else, and is gone after stop().
#include "FirebirdServer.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

TEST(Server, ServesADatabaseToItsOwnUsersOnly)
{
    TestDatabase db;
    // TOLVANE needs the role and TVLOGIN the right to read DBUSER for the logins below. The
    // connection is closed before the server opens the same file.
    db.sql().execute({"GRANT ROLLE_MEISTER TO TOLVANE", "GRANT SELECT ON DBUSER TO TVLOGIN"});
    db.closeSql();

    FirebirdServer server;
    server.start({"TVLOGIN"});
    ASSERT_TRUE(server.isRunning());
    ASSERT_GT(server.port(), 0);
    // Every user has a password of its own, so knowing one does not open the other login.
    EXPECT_NE(server.password(), server.password("TVLOGIN"));
    const QString remote = server.connectionString(db.path());
    EXPECT_EQ(remote, QStringLiteral("127.0.0.1/%1:%2").arg(server.port()).arg(db.path()));

    {
        // The role counts only because it was granted above; Firebird reports NONE as CURRENT_ROLE
        // for a role the user does not hold.
        TestConnection meister(remote, server.user(), server.password(), "ROLLE_MEISTER");
        EXPECT_EQ(meister.value("SELECT CURRENT_USER || ' ' || CURRENT_ROLE FROM RDB$DATABASE"),
                  "TOLVANE ROLLE_MEISTER");
        EXPECT_EQ(meister.value("SELECT f_GetName('Dr.', 'Huber') FROM RDB$DATABASE"), "Dr. Huber");
        // No role is given here, so the rows come through the direct grant on DBUSER.
        TestConnection service(remote, "TVLOGIN", server.password("TVLOGIN"));
        EXPECT_EQ(service.rows("SELECT NAME FROM DBUSER").size(), 3);
    }

    // A wrong password, an empty one, Firebird's customary administrator login, and a valid
    // password under another name.
    const QString refused[][2] = {
        {server.user(), server.password() + "x"},
        {server.user(), QString()},
        {"SYSDBA", "masterkey"},
        {"MEISTER", server.password()},
    };
    for (const auto &login : refused) {
        try {
            TestConnection connection(remote, login[0], login[1]);
            ADD_FAILURE() << "accepted " << login[0].toStdString();
        } catch (const TestConnection::Error &e) {
            // The text is compared so that a failure of another kind, such as a broken connection,
            // does not pass for a refused login.
            EXPECT_NE(std::string(e.what()).find("user name and password are not defined"), std::string::npos)
                << e.what();
        }
    }

    server.stop();
    EXPECT_FALSE(server.isRunning());
    // The same login worked above, so the error now can only come from the stopped server.
    EXPECT_THROW(TestConnection(remote, server.user(), server.password()), TestConnection::Error);
}

} // namespace
