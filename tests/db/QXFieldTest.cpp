/*
 * Puts a dataset into insert state and drives one field of each kind through its setters and
 * getters. A value is converted or refused on its way into the record and comes back through the
 * As getters, Value, Text or DisplayText, which may convert or format it again. SetUp runs before
 * each test, so each starts on a fresh record with nothing stored.
 */
#include "LayerDatabase.h"

#include "db/QXDataSet.h"

#include <QLocale>
#include <cmath>

// Field behaviour on a record being inserted (nothing is posted).
class FieldTest : public LayerTest
{
protected:
    void SetUp() override
    {
        // Set before anything is formatted, so that "3.50" and "PM" come out the same on a machine
        // with German settings.
        QLocale::setDefault(QLocale::c());
        LayerTest::SetUp();
        ds.SetDatabase(&db);
        ds.SetTransaction(&tr);
        // RDB$DATABASE holds one row, and the casts give each column a type without a value.
        ds.SetSelectSQL(
            QStringLiteral("SELECT CAST(NULL AS DATE) AS D, CAST(NULL AS DOUBLE PRECISION) AS B, "
                           "CAST(NULL AS INTEGER) AS I, CAST(NULL AS VARCHAR(10)) AS S FROM RDB$DATABASE"));
        date = new TQXDateField(&ds, QStringLiteral("D"));
        money = new TQXCurrencyField(&ds, QStringLiteral("B"));
        number = new TQXIntegerField(&ds, QStringLiteral("I"));
        text = new TQXStringField(&ds, QStringLiteral("S"), 10);
        ds.Open();
        ds.Insert();
    }
    // The default locale belongs to the whole process, so the C locale must not leak into later
    // tests.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    TQXDataSet ds;
    TQXDateField *date;
    TQXCurrencyField *money;
    TQXIntegerField *number;
    TQXStringField *text;
};

TEST_F(FieldTest, DateWithoutTimeStoresWholeDays)
{
    const QDateTime evening(QDate(2007, 5, 3), QTime(17, 45));
    date->SetAsDateTime(evening);
    EXPECT_EQ(date->Value().toDateTime(), QDateTime(QDate(2007, 5, 3), QTime(0, 0)));
    // SetValue has to cut the time as SetAsDateTime does: 17:45 becomes 00:00 by either route.
    date->SetValue(QVariant(evening));
    EXPECT_EQ(date->AsDateTime(), QDateTime(QDate(2007, 5, 3), QTime(0, 0)));
    date->SetWithTime(true);
    date->SetAsDateTime(evening);
    EXPECT_EQ(date->AsDateTime(), evening);
    // mm is the month after dd and the minutes after hh; AMPM turns 17:45 into 05:45 PM.
    date->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:mm AMPM"));
    EXPECT_EQ(date->DisplayText(), QStringLiteral("03.05.2007 05:45 PM"));
}

TEST_F(FieldTest, BruttoShowsGrossAndStoresNet)
{
    money->SetBrutto(true);
    money->OnGetUstProz = [](double &rate) { rate = 20; };
    money->SetAsFloat(120.0);
    // At 20 percent, 120 gross is stored as 120 / 1.2 = 100, and reading multiplies by 1.2 again.
    EXPECT_DOUBLE_EQ(ds.storedValue(money).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(money->AsFloat(), 120.0);
    money->SetBrutto(false);
    EXPECT_DOUBLE_EQ(money->AsFloat(), 100.0);
    // With Brutto off and no event the rate had no effect; assigning OnChangeUp brings it in, so
    // 100 reads as 120, not 200 or 240.
    money->OnChangeUp = [](double &v) { v *= 2; };
    EXPECT_DOUBLE_EQ(money->AsFloat(), 120.0); // the rate goes first while it is assigned
    money->OnGetUstProz = nullptr;
    EXPECT_DOUBLE_EQ(money->AsFloat(), 200.0); // then the event converts, although not brutto
}

TEST_F(FieldTest, AttachStringAndNullValue)
{
    number->SetAttachString(QStringLiteral(" kW"));
    // The null text stands alone, without the attached unit.
    number->SetNullValue(QStringLiteral("-"));
    EXPECT_EQ(number->DisplayText(), QStringLiteral("-"));
    number->SetAsInteger(12);
    EXPECT_EQ(number->DisplayText(), QStringLiteral("12 kW"));
    money->SetAttachString(QStringLiteral(" EUR"));
    money->SetNullValue(QStringLiteral("n/a"));
    EXPECT_EQ(money->Text(), QStringLiteral("n/a"));
    money->SetAsFloat(3.5);
    EXPECT_EQ(money->Text(), QStringLiteral("3.50 EUR"));
}

// Values beyond 32 bits are refused with the conversion message, not wrapped.
TEST_F(FieldTest, TheIntegerFieldRefusesWhatItCannotHold)
{
    const std::pair<QVariant, bool> cases[] = {
        {QStringLiteral("2147483647"), true},
        {QStringLiteral("-2147483648"), true},
        {QStringLiteral("3000000000"), false},
        {QStringLiteral("-2147483649"), false},
        {QVariant(qint64(3000000000)), false},
        {QVariant(4.0e9), false},
        {QVariant(12.4), true},
        {QStringLiteral("zwölf"), false},
    };
    for (const auto &[value, fits] : cases) {
        // Starting from NULL shows after a refusal that nothing was stored.
        number->Clear();
        try {
            number->SetValue(value);
            EXPECT_TRUE(fits) << qPrintable(value.toString());
            // 12.4 is accepted and rounded to 12.
            EXPECT_EQ(number->AsLargeInt(), std::llround(value.toDouble())) << qPrintable(value.toString());
        } catch (const EQXDatabaseError &e) {
            EXPECT_FALSE(fits) << qPrintable(value.toString());
            EXPECT_TRUE(e.message().endsWith(
                QStringLiteral("'%1' ist kein gültiger Integerwert").arg(value.toString())))
                << e.what();
            EXPECT_TRUE(number->IsNull());
        }
    }
}

// Texts are refused, never cut or changed: longer than the size, or with a
// character Windows-1252 cannot hold.
TEST_F(FieldTest, TextsBeyondTheSizeOrWindows1252AreRefusedAndEmptyBecomesNull)
{
    // A null refusal means the text is accepted. "Größe € 1" is 9 characters but 13 bytes in
    // UTF-8, so the limit of 10 cannot be counting UTF-8 bytes.
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("0123456789"), nullptr},
        {QStringLiteral("Größe € 1"), nullptr},
        {QStringLiteral("0123456789A"),
         "Der Text \"0123456789A\" ist zu lang für das Feld S: 11 Zeichen, erlaubt sind 10."},
        {QStringLiteral("Ω7"),
         "Der Text \"Ω7\" für das Feld S enthält Zeichen, die die Datenbank nicht speichern kann: Ω"},
    };
    for (const auto &[value, refusal] : cases) {
        // A known value to find unchanged after a refusal.
        text->SetAsString(QStringLiteral("alt"));
        try {
            text->SetAsString(value);
            EXPECT_EQ(refusal, nullptr) << qPrintable(value);
            EXPECT_EQ(text->AsString(), value);
        } catch (const EQXDatabaseError &e) {
            ASSERT_NE(refusal, nullptr) << e.what();
            EXPECT_TRUE(e.message().endsWith(QString::fromUtf8(refusal))) << e.what();
            EXPECT_EQ(text->AsString(), QStringLiteral("alt"));
        }
    }
    text->SetAsString(QString());
    EXPECT_FALSE(text->IsNull());
    // The option acts on assignment, so the empty text is set again before it counts as NULL.
    text->SetEmptyStrToNull(true);
    text->SetAsString(QString());
    EXPECT_TRUE(text->IsNull());
    EXPECT_THROW(number->SetAsString(QStringLiteral("zwölf")), EQXDatabaseError);
}
