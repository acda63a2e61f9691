// Translation of the errors the server reports while a dataset posts or
// deletes, with real errors of a suite database.
#include "errors/DatabaseErrorTexts.h"
#include "errors/DatenBasis.h"
#include "errors/Exceptions.h"

#include "RecordingErrorHandler.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

namespace {

// A data module with one dataset per table, wired to the module's handlers.
class ErrorModule : public TDMBasis
{
public:
    // Both pointers are kept without ownership. In the fixture they point at members declared
    // before the module, so the connection and the transaction outlive it.
    ErrorModule(TQXDatabase *db, TQXTransaction *tr)
        : m_db(db)
        , m_tr(tr)
    {
        // The translated texts carry this name, as in "DMObjektAlsPartei.TAWohnung" and
        // "DMObjektAlsPartei/TAWohnung", so changing it breaks the expected messages below.
        setObjectName("DMObjektAlsPartei");
    }

    // Derives all four statements from one column list. For PARTEI with ID and STIEGE the update
    // becomes "UPDATE PARTEI SET ID = :ID, STIEGE = :STIEGE WHERE ID = :OLD_ID". The list has to
    // include ID, because the order of the rows and both WHERE clauses rely on it. The dataset is
    // opened here, so the transaction must already be running.
    TQXDataSet *DataSet(const QString &name, const QString &table, const QStringList &columns)
    {
        auto *dataSet = new TQXDataSet(this);
        dataSet->setObjectName(name);
        dataSet->SetDatabase(m_db);
        dataSet->SetTransaction(m_tr);
        QStringList assignments, parameters;
        for (const QString &column : columns) {
            assignments << column + " = :" + column;
            parameters << u':' + column;
        }
        dataSet->SetSelectSQL("SELECT " + columns.join(", ") + " FROM " + table + " ORDER BY ID");
        dataSet->SetInsertSQL("INSERT INTO " + table + " (" + columns.join(", ") + ") VALUES ("
                              + parameters.join(", ") + ")");
        // ID is among the assigned columns too, so the row is looked up by OLD_ID and not by the
        // parameter that carries the new value.
        dataSet->SetUpdateSQL("UPDATE " + table + " SET " + assignments.join(", ") + " WHERE ID = :OLD_ID");
        dataSet->SetDeleteSQL("DELETE FROM " + table + " WHERE ID = :OLD_ID");
        // These two handlers are what the tests examine: a failing Post or Delete reaches the
        // module's translation through them.
        dataSet->OnPostError = PostErrorEvent();
        dataSet->OnDeleteError = DeleteErrorEvent();
        dataSet->Open();
        return dataSet;
    }

private:
    TQXDatabase *m_db;
    TQXTransaction *m_tr;
};

// One database serves the whole suite, while each test gets its own connection, transactions and
// module. Nothing is committed by the tests: TearDown rolls back, so every test starts from the
// rows inserted in SetUpTestSuite.
class PostDeleteErrorTest : public ::testing::Test
{
protected:
    // Each row refers to earlier ones, from Ort up to PARTEI, so the order of the inserts matters.
    // Object 2 is the template (VORLAGE 'J') whose deletion a trigger refuses. PRUEFUNG brings a
    // numbered constraint that has no message of its own, and the trigger on PARTEI lets a test
    // choose an exception by the value it writes to STIEGE.
    static void SetUpTestSuite()
    {
        database = std::make_unique<TestDatabase>();
        database->sql().execute(QStringList{
            "INSERT INTO Ort (ID, PLZ, ORT) VALUES (1, '1010', 'Wien')",
            "INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (1, 'Hauptstraße', 1)",
            "INSERT INTO Person (ID, NAME1, ADRESSE) VALUES (1, 'Maier', 1)",
            "INSERT INTO Kunde (ID, NUMMER, PERSON) VALUES (1, 'K1', 1)",
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (1, '1001', 'K1', 1)",
            "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON, KUNDE) VALUES (1, '1001', '1', 1, 'K1')",
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER, VORLAGE) VALUES (2, '0000', 'K1', 1, 'J')",
            "CREATE TABLE PRUEFUNG (ID INTEGER NOT NULL PRIMARY KEY, PARTEI INTEGER,"
            " CONSTRAINT TRCONSTR_999 FOREIGN KEY (PARTEI) REFERENCES PARTEI (ID))",
            "CREATE EXCEPTION FEHLER_GESPERRT 'Partei gesperrt'",
            "CREATE TRIGGER PARTEI_BUCHUNG FOR PARTEI BEFORE UPDATE AS BEGIN"
            " IF (NEW.STIEGE = 'GEBUCHT') THEN EXCEPTION FEHLER_UPDATEBUCHUNG;"
            " IF (NEW.STIEGE = 'GESPERRT') THEN EXCEPTION FEHLER_GESPERRT; END",
        });
        database->closeSql();
    }

    static void TearDownTestSuite() { database.reset(); }

    // The order counts: the connection is opened before the transaction starts, and the
    // transaction runs before the dataset is opened on it.
    void SetUp() override
    {
        db.SetDBName(database->path());
        db.DBParams() = QStringList{"user_name=SYSDBA"};
        db.SetDefaultTransaction(&tr);
        tr.SetDefaultDatabase(&db);
        other.SetDefaultDatabase(&db);
        db.Open();
        tr.StartTransaction();
        wohnung =
            module.DataSet("TAWohnung", "PARTEI", {"ID", "OBJEKT", "WGSNR", "PERSON", "KUNDE", "STIEGE"});
    }

    // Only LockPartei starts the second transaction, so each one is asked whether it is active
    // before it is rolled back. This also releases the lock on party 1.
    void TearDown() override
    {
        for (TQXTransaction *transaction : {&tr, &other}) {
            if (transaction->Active())
                transaction->Rollback();
        }
    }

    // Another transaction updates party 1 and keeps it locked.
    void LockPartei()
    {
        locker.SetDatabase(&db);
        locker.SetTransaction(&other);
        locker.SetSQL("UPDATE PARTEI SET STIEGE = 'A' WHERE ID = 1");
        // Started here and not in SetUp, and left open on purpose: the uncommitted update is what
        // keeps the row locked until TearDown.
        other.StartTransaction();
        locker.ExecQuery();
    }

    // Assigns the values by position, so at most five may be given. A shorter list leaves the
    // remaining columns unset: {2, "1001", "1", 1} has no KUNDE. An empty QVariant stands for
    // null. When the post fails, the insert is still pending and has to be cancelled before the
    // next one.
    void InsertPartei(const QVariantList &values)
    {
        wohnung->Insert();
        const QStringList columns{"ID", "OBJEKT", "WGSNR", "PERSON", "KUNDE"};
        for (int i = 0; i < values.size(); ++i)
            wohnung->FieldByName(columns[i])->SetValue(values[i]);
        wohnung->Post();
    }

    static inline std::unique_ptr<TestDatabase> database;
    TQXDatabase db;
    TQXTransaction tr;
    TQXTransaction other;
    TQXQuery locker;
    // Stands in for the error service and notes each call with its SQL code, so a test can tell
    // which server error lay behind a translated message.
    RecordingErrorHandler handler;
    ErrorModule module{&db, &tr};
    TQXDataSet *wohnung = nullptr;
};

struct Outcome
{
    QString message;
    // Stays 0 for exception types other than ETRDataSetError.
    int32_t errorCode;
};

// Runs `action`, which must raise E; its message and, for ETRDataSetError, its code.
template<class E>
Outcome Raised(const std::function<void()> &action)
{
    // Only E and types derived from it are caught; any other exception leaves the function and
    // fails the test through the framework.
    try {
        action();
    } catch (const E &e) {
        // Decided at compile time, so that ErrorCode is not looked up in the other exception
        // types.
        if constexpr (std::is_same_v<E, ETRDataSetError>)
            return {e.Message(), e.ErrorCode};
        else
            return {e.Message(), 0};
    }
    // A missing exception is recorded without ending the test, and the empty outcome then goes
    // into the caller's comparisons.
    ADD_FAILURE() << "not raised: " << typeid(E).name();
    return {};
}

Outcome DataSetError(const std::function<void()> &action) { return Raised<ETRDataSetError>(action); }

// Expected alone when the server reports the foreign key with -530; for the other delete errors
// that use it, the name of the dataset is appended.
const QString StillReferenced =
    u"Datensatz wird in anderen Tabellen verwendet und kann daher nicht gelöscht werden"_qs;

TEST_F(PostDeleteErrorTest, ServerErrorsOfPostsByConstraintNumber)
{
    TQXDataSet *adresse = module.DataSet("TAAdresse", "Adresse", {"ID", "STRASSE", "ORT"});
    TQXDataSet *feuer =
        module.DataSet("TAFeuer", "Feuerstaette", {"ID", "OBJEKT", "BEZEICHNUNG", "BRENNSTOFFSORTE"});
    TQXDataSet *pruefung = module.DataSet("TAPruefung", "PRUEFUNG", {"ID", "PARTEI"});
    // The server, not the field, finds the value too long for the column.
    TQXDataSet *stiege = module.DataSet("TAStiege", "PARTEI", {"ID", "STIEGE"});
    // The server appends 12 characters to the value: "A" becomes "A ist zu lang" with 13, more
    // than the column holds, although the field itself only ever sees one character.
    stiege->SetUpdateSQL("UPDATE PARTEI SET STIEGE = :STIEGE || ' ist zu lang' WHERE ID = :OLD_ID");
    // Builds the action without running it. The dataset pointer and the values are captured by
    // copy, because the action runs later, in the loop over the cases. Values go to the fields in
    // column order.
    auto insert = [](TQXDataSet *dataSet, const QVariantList &values) {
        return [dataSet, values] {
            dataSet->Insert();
            for (int i = 0; i < values.size(); ++i)
                dataSet->Fields()[i]->SetValue(values[i]);
            dataSet->Post();
        };
    };

    const struct
    {
        const char *what;
        std::function<void()> action;
        int sqlCode;
        QString message;
        // The number comes from the name of the violated constraint: TRCONSTR_999 gives 999. A
        // constraint without a number gives -1, and an error that concerns no constraint, such as
        // the truncation, gives 0.
        int32_t errorCode;
    } cases[] = {
        {"duplicate door number", insert(wohnung, {2, "1001", "1", 1}), -803,
         u"Türnummer darf nicht gleich sein"_qs, 21},
        {"unknown customer of a party", insert(wohnung, {2, "1001", "2", 1, "K9"}), -530,
         u"Kunde für Partei ist noch nicht angelegt"_qs, 155},
        {"constraint without a message", insert(pruefung, {1, 77}), -530,
         u"Referenzdatensatz nicht vorhanden"_qs, 999},
        {"unnumbered foreign key", insert(wohnung, {2, "9999", "1", 1}), -530,
         u"Referenzdatensatz nicht vorhanden"_qs, -1},
        {"duplicate address", insert(adresse, {2, u"Hauptstraße"_qs, 1}), -803,
         u"Die Adresse ist bereits angelegt."_qs, 500},
        {"check of the fuel", insert(feuer, {1, "1001", "F1", 99}), -297,
         u"Ungültiger Wert für Brennstoffsorte"_qs, 156},
        {"string truncation",
         [stiege] {
             stiege->Edit();
             stiege->FieldByName("STIEGE")->SetValue("A");
             stiege->Post();
         },
         -802, u"Fehler beim Speichern des verwendeten Charactersets!"_qs, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the size of 1 below proves that this post was reported
        // exactly once.
        handler.calls.clear();
        const Outcome outcome = DataSetError(c.action);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.errorCode, c.errorCode);
        EXPECT_EQ(handler.sqlCode, c.sqlCode);
        EXPECT_EQ(handler.calls.size(), 1);
        // A failed post leaves its dataset inserting or editing. Several cases share TAWohnung, so
        // the pending record is dropped before the next case begins.
        for (TQXDataSet *dataSet : {wohnung, adresse, feuer, pruefung, stiege}) {
            if (dataSet->State() != dsBrowse)
                dataSet->Cancel();
        }
    }
}

// The same violation is raised twice, first without and then with a message set on the field, to
// show that the field's message replaces the server's text entirely.
TEST_F(PostDeleteErrorTest, NotNullViolationNamesTheFieldsOwnMessage)
{
    Outcome outcome = DataSetError([&] { InsertPartei({2, "1001", QVariant(), 1}); });
    EXPECT_EQ(handler.sqlCode, -625);
    EXPECT_TRUE(outcome.message.startsWith("DMObjektAlsPartei.TAWohnung")) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(u"validation error for column \"PARTEI\".\"WGSNR\""))
        << outcome.message.toStdString();
    EXPECT_EQ(outcome.errorCode, 0);

    // The rejected insert is still pending and would get in the way of the second one.
    wohnung->Cancel();
    wohnung->FieldByName("WGSNR")->SetConstraintErrorMessage(u"Bitte geben Sie eine Türnummer an"_qs);
    outcome = DataSetError([&] { InsertPartei({2, "1001", QVariant(), 1}); });
    EXPECT_EQ(outcome.message, u"Bitte geben Sie eine Türnummer an"_qs);
}

TEST_F(PostDeleteErrorTest, DatabaseExceptionsOfTriggers)
{
    // Both values raise an exception in the trigger and both arrive as -836, so the code cannot
    // tell them apart. FEHLER_UPDATEBUCHUNG has a text of its own; FEHLER_GESPERRT, created only
    // for this suite, falls back to the general one.
    const std::pair<const char *, QString> cases[] = {
        {"GEBUCHT", u"Eine Veränderung einer durchgeführten Buchung ist nicht erlaubt"_qs},
        {"GESPERRT", u"Fehler durch TarVelo-Exception"_qs},
    };
    for (const auto &[stiege, message] : cases) {
        SCOPED_TRACE(stiege);
        const Outcome outcome = DataSetError([&] {
            wohnung->Edit();
            wohnung->FieldByName("STIEGE")->SetValue(stiege);
            wohnung->Post();
        });
        EXPECT_EQ(handler.sqlCode, -836);
        EXPECT_EQ(outcome.message, message);
        EXPECT_EQ(outcome.errorCode, 0);
        wohnung->Cancel();
    }

    // A delete refused by a trigger gets the same translation.
    TQXDataSet *objekt = module.DataSet("TAObjekt", "Objekt", {"ID", "NUMMER"});
    // The rows are ordered by ID, so the last one is object 2, the template.
    objekt->Last();
    const Outcome outcome = DataSetError([&] { objekt->Delete(); });
    EXPECT_EQ(handler.sqlCode, -836);
    EXPECT_EQ(
        outcome.message,
        u"Vorlagenobjekt darf nicht gelöscht werden.\r\nSie können jedoch das Vorlagenobjekt DEAKTIVIEREN!"_qs);
    EXPECT_EQ(objekt->RecordCount(), 2);
}

TEST_F(PostDeleteErrorTest, LockedRecordCancelsThePost)
{
    LockPartei();
    wohnung->Edit();
    wohnung->FieldByName("STIEGE")->SetValue("B");
    EXPECT_EQ(Raised<ETRDeadlock>([&] { wohnung->Post(); }).message, DatabaseErrorTexts::RecordLocked);
    EXPECT_EQ(handler.sqlCode, -913);
    // The test calls no Cancel: the error handling itself has left the edit. The typed "B" is gone
    // and the field is null again, since the 'A' of the other transaction was never committed.
    EXPECT_EQ(wohnung->State(), dsBrowse);
    EXPECT_TRUE(wohnung->FieldByName("STIEGE")->IsNull());
}

TEST_F(PostDeleteErrorTest, LockedRecordDuringADelete)
{
    LockPartei();
    // The text is the same as for a locked post, but the exception type differs: ETRDeleteError
    // instead of ETRDeadlock.
    EXPECT_EQ(Raised<ETRDeleteError>([&] { wohnung->Delete(); }).message, DatabaseErrorTexts::RecordLocked);
    // Firebird reports the lock conflict of a no-wait transaction as -913.
    EXPECT_EQ(handler.sqlCode, -913);
    EXPECT_EQ(wohnung->RecordCount(), 1);
}

TEST_F(PostDeleteErrorTest, DeletingAReferencedRecord)
{
    TQXDataSet *objekt = module.DataSet("TAObjekt", "Objekt", {"ID", "NUMMER"});
    // The dataset stands on its first row, object 1, which party 1 refers to.
    EXPECT_EQ(Raised<ETRDeleteError>([&] { objekt->Delete(); }).message, StillReferenced);
    EXPECT_EQ(handler.sqlCode, -530);
    EXPECT_EQ(handler.calls, QStringList{"HandleDataSetError -530 TAObjekt"});
}

TEST_F(PostDeleteErrorTest, ErrorsOfOtherKinds)
{
    TDataAction action = daFail;
    const std::runtime_error plain("Feld fehlt");
    // The handlers are called directly with made-up errors, so no statement has to fail. A plain
    // exception is wrapped between a fixed heading and the names of module and dataset.
    const Outcome post = DataSetError([&] { module.OnPostError(wohnung, plain, action); });
    EXPECT_EQ(post.message, u"Post-Error: :\n\rFeld fehlt\n\rDMObjektAlsPartei/TAWohnung"_qs);
    EXPECT_EQ(post.errorCode, 0);
    // It went in as daFail, so the handler must have set it before raising.
    EXPECT_EQ(action, daAbort);

    action = daFail;
    EXPECT_EQ(Raised<ETRDeleteError>([&] { module.OnDeleteError(wohnung, plain, action); }).message,
              StillReferenced + "TAWohnung");
    EXPECT_EQ(action, daAbort);
    // Exceptions that do not come from the database are translated without a call to the error
    // service.
    EXPECT_TRUE(handler.calls.isEmpty());

    // A delete failing with -901 reads as a record still in use; a post
    // failing with it drops the edit.
    const EQXDatabaseError lock(EQXDatabaseError::Kind::Server, "X:\r\nlock conflict", -901);
    EXPECT_EQ(Raised<ETRDeleteError>([&] { module.OnDeleteError(wohnung, lock, action); }).message,
              StillReferenced + "TAWohnung");
    // Opens an edit so that the handler has something to drop; the checks below find the dataset
    // browsing and the field null again.
    wohnung->Edit();
    wohnung->FieldByName("STIEGE")->SetValue("B");
    EXPECT_EQ(Raised<ETRDeadlock>([&] { module.OnPostError(wohnung, lock, action); }).message,
              DatabaseErrorTexts::RecordLocked);
    EXPECT_EQ(wohnung->State(), dsBrowse);
    EXPECT_TRUE(wohnung->FieldByName("STIEGE")->IsNull());

    // A delete failing on a column rule gives the server's message.
    const EQXDatabaseError rule(EQXDatabaseError::Kind::Server, "X:\r\nvalidation error for column ID", -625);
    EXPECT_EQ(Raised<ETRDeleteError>([&] { module.OnDeleteError(wohnung, rule, action); }).message,
              "X:\r\nvalidation error for column ID");

    // A server error of a code without its own message.
    const EQXDatabaseError other(EQXDatabaseError::Kind::Server, "X:\r\nzu lang", -150);
    // With no text for -150, the server's message gets the same wrapping as the plain exception
    // above.
    EXPECT_EQ(DataSetError([&] { module.OnPostError(wohnung, other, action); }).message,
              u"Post-Error: :\n\rX:\r\nzu lang\n\rDMObjektAlsPartei/TAWohnung"_qs);
}

TEST_F(PostDeleteErrorTest, TranslationWithoutAnErrorService)
{
    ErrorHandler = nullptr;
    // This is the duplicate door number that gives 21 and its own sentence when the service is
    // present. Without the service the constraint number is not found, so the general text and -1
    // remain.
    const Outcome outcome = DataSetError([&] { InsertPartei({2, "1001", "1", 1}); });
    ErrorHandler = &handler;
    EXPECT_EQ(outcome.message, u"Datensatz schon angelegt"_qs);
    EXPECT_EQ(outcome.errorCode, -1);
    EXPECT_TRUE(handler.calls.isEmpty());
}

TEST(FindErrorField, ColumnNamedByAValidationError)
{
    TDMBasis module;
    TQXDataSet dataSet(&module);
    // The field attaches itself to the dataset it is given, which is how FindErrorField can find
    // it by name.
    new TQXStringField(&dataSet, "WGSNR", 10);
    // The column counts with or without its table and in upper or lower case, but a comma must
    // follow it: "column WGSNR" at the end of the text is not recognised. OBJEKT is not found
    // because the dataset has no such field.
    const struct
    {
        QString message;
        bool found;
    } cases[] = {
        {"validation error for column \"PARTEI\".\"WGSNR\", value \"*** null ***\"", true},
        {"validation error for column WGSNR, value \"*** null ***\"", true},
        {"validation error for column wgsnr, value", true},
        {"validation error for column WGSNR", false},
        {"validation error for column OBJEKT, value", false},
        {"conversion error", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(module.FindErrorField(&dataSet, c.message) != nullptr, c.found) << c.message.toStdString();
}

} // namespace
