/*
 * Sends SQL through TQXQuery and TQXDataSet to a prepared database and checks what the server
 * receives and what comes back: parameters, Windows-1252 text, blobs, timestamps and errors. A
 * statement goes from SetSQL through ParamByName to ExecQuery, and its current row is then read by
 * Fields or FieldByName. Executing needs a running transaction, either left active by an earlier
 * query or begun by qoStartTransaction. Queries given only a database work in the fixture's tr, so
 * they see each other's uncommitted changes.
 */
#include "LayerDatabase.h"

#include "db/QXClient.h"
#include "db/QXDataSet.h"
#include "db/QXQuery.h"

#include <ctime>

TEST(ParamParser, SkipsLiteralsAndCommentsAndRepeats)
{
    // The names A to D stand in a string, a quoted identifier, a line comment and a block comment
    // and have to stay as they are. OLD_ID ends at the first "|", and names are folded to upper
    // case.
    const auto parsed = qx::parseParams(QStringLiteral(
        "SELECT ':A', \":B\" -- :C\n/* :D */ FROM T WHERE X=:Nummer AND Y=:OLD_ID||:Tuer AND Z=:nummer"));
    // One entry for each "?", in order: the repeated parameter is listed twice, so a position in
    // names leads to the right placeholder.
    EXPECT_EQ(parsed.names, (QStringList{"NUMMER", "OLD_ID", "TUER", "NUMMER"}));
    EXPECT_EQ(parsed.sql,
              QByteArray("SELECT ':A', \":B\" -- :C\n/* :D */ FROM T WHERE X=? AND Y=?||? AND Z=?"));
}

class QueryTest : public LayerTest
{};

TEST_F(QueryTest, SelectWithNamedParametersReadsRowsAndValues)
{
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&tr);
    q.SetOptions(TQXQuery::qoStartTransaction);
    q.SetSQL(QStringLiteral(
        "SELECT ID, NUMMER, NAME1, HNR, BEARBEITUNG FROM OBJEKT WHERE NUMMER >= :Von ORDER BY NUMMER"));
    q.ParamByName(QStringLiteral("VON")).SetAsString(QStringLiteral("1002"));
    q.ExecQuery();
    EXPECT_TRUE(tr.Active());
    // ExecQuery already stands on the first row, so fields can be read before Next is called.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("nummer")).AsString(), QStringLiteral("1002"));
    EXPECT_TRUE(q.FieldByName(QStringLiteral("HNR")).IsNull());
    int rows = 0;
    while (!q.Eof()) {
        ++rows;
        q.Next();
    }
    EXPECT_EQ(rows, 3);
    q.Close();
    EXPECT_THROW(q.FieldByName(QStringLiteral("NOPE")), EQXDatabaseError);
}

TEST_F(QueryTest, TextTravelsAsWindows1252AndRowsAffectedIsReported)
{
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetOptions(TQXQuery::qoStartTransaction);
    q.SetSQL(QStringLiteral("UPDATE OBJEKT SET NAME1=:N WHERE ID < :MAXID"));
    // Sent as a parameter, the quotes need no escaping. The text is 12 characters and 12 bytes in
    // Windows-1252, but would be 16 in UTF-8.
    q.ParamByName(QStringLiteral("N")).SetAsString(QStringLiteral("Größer € 'x\""));
    q.ParamByName(QStringLiteral("MAXID")).SetAsInteger(3);
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 2);
    TQXQuery r;
    // r has no qoStartTransaction and relies on the transaction q left open, which is also why it
    // sees the update before any commit.
    r.SetDatabase(&db);
    r.SetSQL(QStringLiteral("SELECT NAME1, OCTET_LENGTH(NAME1) FROM OBJEKT WHERE ID=1"));
    r.ExecQuery();
    EXPECT_EQ(r.Fields(0).AsString(), QStringLiteral("Größer € 'x\""));
    EXPECT_EQ(r.Fields(1).AsInteger(), 12);
}

// A text the column cannot hold whole is refused before anything is
// written: too long for it, or with characters outside Windows-1252. The
// statement is bound again after a refusal and still checks its own lengths.
TEST_F(QueryTest, ParametersRefuseTextsTheColumnCannotHold)
{
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetOptions(TQXQuery::qoStartTransaction);
    q.SetSQL(QStringLiteral("UPDATE OBJEKT SET KUNDE = :K, MEMO = :M WHERE ID = 1"));
    struct Case
    {
        QString kunde;
        QString memo;
        const char *refusal;
    };
    // KUNDE takes 10 characters. The third case is refused for its memo alone, so the blob
    // parameter is checked too. The fourth has 12 characters and passes once its blanks are gone;
    // the last then shows that a successful run leaves the limit at 10.
    const Case cases[] = {
        {QStringLiteral("1234567890A"), QStringLiteral("x"),
         "zu lang für den Parameter K: 11 Zeichen, erlaubt sind 10."},
        {QStringLiteral("Ω7"), QStringLiteral("x"), "nicht speichern kann: Ω"},
        {QStringLiteral("K1"), QStringLiteral("Ofen → Kamin"), "nicht speichern kann: →"},
        {QStringLiteral("1234567890  "), QStringLiteral("Größe"), nullptr}, // trailing blanks are dropped
        {QStringLiteral("12345678901"), QStringLiteral("x"), "zu lang"},
    };
    for (const Case &c : cases) {
        q.ParamByName(QStringLiteral("K")).SetAsString(c.kunde);
        q.ParamByName(QStringLiteral("M")).SetAsString(c.memo);
        try {
            q.ExecQuery();
            EXPECT_EQ(c.refusal, nullptr) << qPrintable(c.kunde);
        } catch (const EQXDatabaseError &e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Library);
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.refusal))) << e.what();
        }
    }
    TQXQuery r;
    r.SetDatabase(&db);
    r.SetSQL(QStringLiteral("SELECT KUNDE, MEMO FROM OBJEKT WHERE ID = 1"));
    r.ExecQuery();
    // Only the accepted case may have written. The refused one after it carried the memo "x",
    // which would show here.
    EXPECT_EQ(r.Fields(0).AsString(), QStringLiteral("1234567890"));
    EXPECT_EQ(r.Fields(1).AsString(),
              QStringLiteral("Größe")); // a text blob parameter, Windows-1252 both ways
}

// Blob parameters: bytes of any value and length (several segments, NUL
// bytes) and NULL, bound by a query and by a dataset's post, read back
// whole through a query and through the dataset's own fields.
TEST_F(QueryTest, BlobParametersStoreEveryByteAndNull)
{
    TQXQuery ddl;
    ddl.SetDatabase(&db);
    ddl.SetOptions(TQXQuery::qoStartTransaction);
    ddl.SetSQL(QStringLiteral("ALTER TABLE OBJEKT ADD DATEN BLOB SUB_TYPE 0"));
    ddl.ExecQuery();
    // The new column can be used by later statements only after the commit.
    tr.Commit();

    // 100,000 bytes exceed the 65,535 a blob segment can hold. Because 7 is odd, i * 7 % 256 runs
    // through all 256 values in every 256 steps, NUL included.
    QByteArray bytes(100000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 256);
    const QString memo = QStringLiteral("Größe\r\n").repeated(5000); // 40,000 bytes of Windows-1252
    struct Case
    {
        int id;
        QVariant daten;
        QVariant memo;
    };
    // QVariant() is bound as NULL, while an empty QByteArray or QString inside a QVariant still
    // counts as a value.
    const Case cases[] = {
        {1, bytes, memo},
        {2, QByteArray("\0", 1), QStringLiteral("ä")},
        {3, QVariant(), QVariant()},
        {4, QByteArray(), QString()}, // empty, not NULL
    };
    TQXQuery write;
    write.SetDatabase(&db);
    write.SetOptions(TQXQuery::qoStartTransaction);
    write.SetSQL(QStringLiteral("UPDATE OBJEKT SET DATEN = :D, MEMO = :M WHERE ID = :ID"));
    for (const Case &c : cases) {
        write.ParamByName(QStringLiteral("ID")).SetAsInteger(c.id);
        write.ParamByName(QStringLiteral("D")).SetValue(c.daten);
        write.ParamByName(QStringLiteral("M")).SetValue(c.memo);
        write.ExecQuery();
    }
    // A dataset posts row 2 again with the values of row 1.
    TQXDataSet ds;
    ds.SetDatabase(&db);
    ds.SetTransaction(&tr);
    ds.SetSelectSQL(QStringLiteral("SELECT ID, DATEN, MEMO FROM OBJEKT WHERE ID <= 4 ORDER BY ID"));
    // Post fills DATEN and MEMO from the fields of those names and OLD_ID from the ID the row had
    // before the edit.
    ds.SetUpdateSQL(QStringLiteral("UPDATE OBJEKT SET DATEN = :DATEN, MEMO = :MEMO WHERE ID = :OLD_ID"));
    ds.Open();
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), 2, 0));
    ds.Edit();
    ds.FieldByName(QStringLiteral("DATEN"))->SetValue(bytes);
    ds.FieldByName(QStringLiteral("MEMO"))->SetValue(memo);
    ds.Post();
    tr.Commit();

    TQXQuery read;
    read.SetDatabase(&db);
    read.SetOptions(TQXQuery::qoStartTransaction);
    // NULL and an empty blob both read as empty bytes, so rows 3 and 4 can only be told apart by
    // asking the server with IS NULL.
    read.SetSQL(QStringLiteral("SELECT DATEN, MEMO, DATEN IS NULL, MEMO IS NULL FROM OBJEKT WHERE ID = :ID"));
    const Case expected[] = {{1, bytes, memo}, {2, bytes, memo}, cases[2], cases[3]};
    for (const Case &c : expected) {
        read.ParamByName(QStringLiteral("ID")).SetAsInteger(c.id);
        read.ExecQuery();
        EXPECT_EQ(read.Fields(0).Value().toByteArray(), c.daten.toByteArray()) << c.id;
        EXPECT_EQ(read.Fields(1).AsString(), c.memo.toString()) << c.id;
        // the server holds NULL exactly where NULL was bound
        EXPECT_EQ(read.Fields(2).AsInteger() != 0, c.daten.isNull()) << c.id;
        EXPECT_EQ(read.Fields(3).AsInteger() != 0, c.memo.isNull()) << c.id;
    }
    ds.Open();
    for (const Case &c : expected) {
        ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), c.id, 0));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("DATEN"))->Value().toByteArray(), c.daten.toByteArray())
            << c.id;
        EXPECT_EQ(ds.FieldByName(QStringLiteral("MEMO"))->AsString(), c.memo.toString()) << c.id;
    }
}

// 2024-03-31 02:30 does not exist on a clock in Vienna; in the database it
// is a date like any other and must read back as it was written.
TEST_F(QueryTest, ATimestampInTheSummerTimeGapReadsBackAsWritten)
{
    // A null array means TZ was not set at all, which is restored differently from an empty value.
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Vienna");
    tzset();
    const QDate day(2024, 3, 31);
    const QTime gap(2, 30);
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetOptions(TQXQuery::qoStartTransaction);
    // The literal is parsed by the server, so row 1 is right whatever the client does with times.
    q.SetSQL(QStringLiteral("UPDATE OBJEKT SET BEARBEITUNG = '2024-03-31 02:30' WHERE ID = 1"));
    q.ExecQuery();
    q.SetSQL(QStringLiteral("SELECT BEARBEITUNG FROM OBJEKT WHERE ID = 1"));
    q.ExecQuery();
    const QDateTime read = q.Fields(0).AsDateTime();
    q.Close();
    TQXDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSelectSQL(q.SQL());
    ds.Open();
    const QDateTime cached = ds.Fields().first()->Value().toDateTime();
    ds.Close();
    q.SetSQL(QStringLiteral("UPDATE OBJEKT SET BEARBEITUNG = :D WHERE ID = 2"));
    q.ParamByName(QStringLiteral("D")).SetAsDateTime(read);
    q.ExecQuery();
    // Counted by the server, so that the client's reading cannot hide a wrong write. If the gap
    // had moved 02:30 to 03:30, only row 1 would match and the count would be 1.
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM OBJEKT WHERE BEARBEITUNG = '2024-03-31 02:30'"));
    q.ExecQuery();
    const int written = q.Fields(0).AsInteger();
    // Restored before the first ASSERT, which would leave the test on failure and keep Vienna time
    // for the tests after it.
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();
    ASSERT_TRUE(read.isValid());
    EXPECT_EQ(read.date(), day);
    EXPECT_EQ(read.time(), gap);
    ASSERT_TRUE(cached.isValid());
    EXPECT_EQ(cached.time(), gap);
    EXPECT_EQ(written, 2);
}

TEST_F(QueryTest, ExecuteWithoutActiveTransactionFailsUnlessStartTransaction)
{
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetSQL(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    try {
        q.ExecQuery();
        FAIL();
    } catch (const EQXDatabaseError &e) {
        EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Library);
    }
    // tr is still not active, yet Gen_Id works with it: the generator stands at 100, and a step of
    // 1 gives 101.
    EXPECT_EQ(db.Gen_Id(QStringLiteral("G$ID"), 1, &tr), 101);
}

TEST_F(QueryTest, ServerErrorCarriesCodesTextsAndNamePath)
{
    // Declared before q, so that it is destroyed after it; a QObject destroyed first would delete
    // its child q, which lives on the stack.
    QObject module;
    module.setObjectName(QStringLiteral("DMTest"));
    TQXQuery q(&module);
    q.setObjectName(QStringLiteral("SPInsert"));
    q.SetDatabase(&db);
    q.SetOptions(TQXQuery::qoStartTransaction);
    q.SetSQL(QStringLiteral("INSERT INTO OBJEKT (ID, NUMMER) VALUES (:ID, :NUMMER)"));
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(99);
    q.ParamByName(QStringLiteral("NUMMER")).SetAsString(QStringLiteral("1001"));
    try {
        q.ExecQuery();
        FAIL();
    } catch (const EQXDatabaseError &e) {
        EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Server);
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_EQ(e.gdsCode(), 335544665);
        EXPECT_TRUE(e.serverText().contains(QStringLiteral("\"TRCONSTR_21\"")));
        EXPECT_TRUE(e.serverText().endsWith(QStringLiteral(".\r\n")));
        EXPECT_FALSE(e.sqlMessage().isEmpty());
        // The text is built from owner and object name, then the message for the SQL code, then
        // the server text.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("DMTest.SPInsert:\r\n") + e.sqlMessage()));
        EXPECT_TRUE(e.message().endsWith(e.serverText()));
        EXPECT_EQ(e.category(), EQXDatabaseError::Category::Unique);
        EXPECT_EQ(e.operation(), QStringLiteral("Execute"));
        EXPECT_EQ(e.statement(), q.SQL());
    }
}

// Callers act on the kind of refusal, not on SQL codes.
TEST_F(QueryTest, ServerRefusalsCarryTheirCategory)
{
    TQXQuery ddl;
    ddl.SetDatabase(&db);
    ddl.SetOptions(TQXQuery::qoStartTransaction);
    for (
        const char *sql :
        {"ALTER TABLE PARTEI ADD CONSTRAINT FK_PARTEI_OBJEKT FOREIGN KEY (OBJEKT) REFERENCES OBJEKT (NUMMER)",
         "ALTER TABLE OBJEKT ADD CONSTRAINT CK_OBJEKT_HNR CHECK (HNR >= 0)"}) {
        ddl.SetSQL(QString::fromLatin1(sql));
        ddl.ExecQuery();
        // Each constraint is committed before anything relies on it; the next ExecQuery begins a
        // new transaction.
        tr.Commit();
    }
    using C = EQXDatabaseError::Category;
    // NUMMER and ID are both unique, so either duplicate gives Unique. Deleting row 1 fails
    // because a PARTEI row refers to its NUMMER, and the missing table NIRGENDS falls under Other.
    const std::pair<const char *, C> cases[] = {
        {"INSERT INTO OBJEKT (ID, NUMMER) VALUES (99, '1001')", C::Unique},
        {"INSERT INTO OBJEKT (ID, NUMMER) VALUES (1, '9999')", C::Unique},
        {"INSERT INTO PARTEI (ID, OBJEKT) VALUES (99, 'XXXX')", C::ForeignKey},
        {"DELETE FROM OBJEKT WHERE ID = 1", C::ForeignKey},
        {"INSERT INTO OBJEKT (ID) VALUES (98)", C::NotNull},
        {"UPDATE OBJEKT SET HNR = -1 WHERE ID = 1", C::Check},
        {"SELECT * FROM NIRGENDS", C::Other},
    };
    for (const auto &[sql, category] : cases) {
        TQXQuery q;
        q.SetDatabase(&db);
        q.SetOptions(TQXQuery::qoStartTransaction);
        q.SetSQL(QString::fromLatin1(sql));
        try {
            q.ExecQuery();
            ADD_FAILURE() << sql;
        } catch (const EQXDatabaseError &e) {
            EXPECT_EQ(e.category(), category) << sql;
            EXPECT_EQ(e.statement(), q.SQL());
        }
    }
}
