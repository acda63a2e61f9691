/*
 * Connects TQXDatabase objects under different names and settings and checks which client library
 * gets picked, how a failed connect is reported and when a changed name takes effect. Tests that
 * need a real database let LayerDatabase::setUp prepare the connection and transaction objects
 * first; the others use a bare TQXDatabase. Expected failures arrive as an EQXDatabaseError, whose
 * kind separates trouble with the client library from a failed attach.
 */
#include "LayerDatabase.h"

#include "db/QXQuery.h"

#include <QDir>
#include <QFile>
#include <vector>

namespace {

struct LibraryCase
{
    const char *dbName;
    const char *expectedLibrary;
};

} // namespace

// The library is chosen at connect from ".fdb" anywhere in the name, any
// case. The test libraries do not exist, so the connect fails as a layer
// error after the choice was made.
TEST(TQXDatabase, ChoosesTheClientLibraryByFdbInTheName)
{
    // The third name counts as Firebird although ".bak" follows ".fdb"; the fourth does not,
    // because its folder is called "fdb" without the dot.
    const std::vector<LibraryCase> cases = {
        {"server:/data/TARVELO.FDB", "fb-test.so"},
        {"/data/tarvelo.gdb", "ib-test.so"},
        {"/data/tarvelo.fdb.bak", "fb-test.so"},
        {"/data/fdb/tarvelo.ib", "ib-test.so"},
    };
    for (const LibraryCase &c : cases) {
        TQXDatabase db;
        db.SetFirebirdDLL(QStringLiteral("fb-test.so"));
        db.SetInterbaseDLL(QStringLiteral("ib-test.so"));
        db.SetDBName(QString::fromLatin1(c.dbName));
        try {
            db.SetConnected(true);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining names.
            ADD_FAILURE() << c.dbName;
        } catch (const EQXDatabaseError &e) {
            EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Library) << c.dbName;
            EXPECT_EQ(e.sqlCode(), 0);
        }
        EXPECT_EQ(db.LibraryName(), QString::fromLatin1(c.expectedLibrary)) << c.dbName;
        EXPECT_FALSE(db.Connected());
    }
    TQXDatabase defaults;
    EXPECT_EQ(defaults.FirebirdDLL(), QStringLiteral("libfbclient.so.2"));
    EXPECT_EQ(defaults.InterbaseDLL(), QStringLiteral("libgds.so"));
    EXPECT_EQ(defaults.SQLDialect(), 1);
}

TEST(TQXDatabase, ALibraryWithoutTheClientEntryPointsIsRefusedByName)
{
    TQXDatabase db;
    // libc.so.6 can be loaded but has no isc_attach_database, so the refusal comes from looking up
    // the function, not from loading the file.
    db.SetFirebirdDLL(QStringLiteral("libc.so.6"));
    db.SetDBName(QStringLiteral("/data/tarvelo.fdb"));
    try {
        db.SetConnected(true);
        FAIL();
    } catch (const EQXDatabaseError &e) {
        EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Library);
        EXPECT_TRUE(e.message().contains(QStringLiteral("libc.so.6"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("isc_attach_database"))) << e.what();
    }
}

// File names are UTF-8 on this system; table text stays Windows-1252.
TEST(TQXDatabase, OpensADatabaseInAFolderWithAnUmlaut)
{
    LayerDatabase file;
    const QString folder = file.dir.filePath(QStringLiteral("Büro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/layer.fdb");
    ASSERT_TRUE(QFile::rename(file.path, path));
    TQXDatabase db;
    TQXTransaction tr;
    file.setUp(db, tr);
    // Replaces the name given by setUp, which still points at the old place.
    db.SetDBName(path);
    db.SetConnected(true);
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetOptions(TQXQuery::qoStartTransaction);
    q.SetSQL(QStringLiteral("UPDATE OBJEKT SET NAME1 = :N WHERE ID = 1"));
    q.ParamByName(QStringLiteral("N")).SetAsString(QStringLiteral("Größe"));
    q.ExecQuery();
    q.SetSQL(QStringLiteral("SELECT NAME1, OCTET_LENGTH(NAME1) FROM OBJEKT WHERE ID = 1"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsString(), QStringLiteral("Größe"));
    // Five characters at one byte each; as UTF-8 the same text would take 7 bytes.
    EXPECT_EQ(q.Fields(1).AsInteger(), 5);
}

TEST(TQXDatabase, ChangingTheNameWhileConnectedWaitsForTheNextConnect)
{
    LayerDatabase file;
    TQXDatabase db;
    TQXTransaction tr;
    file.setUp(db, tr);
    db.SetConnected(true);
    // A ".gdb" name would select the Interbase library if it were applied now. The second
    // SetConnected(true) finds the connection open, and LibraryName stays the same.
    db.SetDBName(QStringLiteral("/elsewhere/x.gdb"));
    db.SetConnected(true);
    EXPECT_EQ(db.LibraryName(), QStringLiteral("libfbclient.so.2"));
    db.SetConnected(false);
    // The real path has to be back before this connect, or it would go to /elsewhere/x.gdb.
    db.SetDBName(file.path);
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
}

TEST(TQXDatabase, MissingFileAndUnreachableServerAreServerErrors)
{
    QTemporaryDir dir;
    // First a local path with no file, then the same path by way of port 1 on the local machine.
    // Only the second has its category checked.
    const QString names[] = {
        dir.filePath(QStringLiteral("missing.fdb")),
        QStringLiteral("127.0.0.1/1:") + dir.filePath(QStringLiteral("missing.fdb")),
    };
    for (const QString &name : names) {
        TQXDatabase db;
        db.setObjectName(QStringLiteral("DB"));
        db.SetDBName(name);
        db.DBParams() << QStringLiteral("user_name=SYSDBA") << QStringLiteral("password=x");
        try {
            db.SetConnected(true);
            ADD_FAILURE() << qPrintable(name);
        } catch (const EQXDatabaseError &e) {
            EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Server) << qPrintable(name);
            EXPECT_NE(e.gdsCode(), 0);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("DB:\r\n")));
            EXPECT_EQ(e.operation(), QStringLiteral("Attach"));
            if (name.startsWith(QStringLiteral("127."))) {
                EXPECT_EQ(e.category(), EQXDatabaseError::Category::Connection);
            }
        }
        EXPECT_FALSE(db.Connected());
    }
}

TEST(TQXDatabase, DBParamsIndexOfNameIgnoresCase)
{
    TQXDatabase db;
    db.DBParams() << QStringLiteral("user_name=A") << QStringLiteral("Password=b");
    // The search compares the part before "="; "password" finds "Password=b" at index 1, and a
    // name not in the list gives -1.
    EXPECT_EQ(db.DBParamsIndexOfName(QStringLiteral("password")), 1);
    EXPECT_EQ(db.DBParamsIndexOfName(QStringLiteral("sql_role_name")), -1);
}
