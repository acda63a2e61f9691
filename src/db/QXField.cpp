/*
 * Converts field values between the forms they take on their way from the database to the user. A
 * fetched column goes through readColumn into a cell, decode turns the cell into a stored
 * QVariant, fromStored makes the value a caller sees and GetText its text. In the other direction
 * SetValue runs toStored and hands the result to the dataset, and encode writes a stored value
 * into a cell. The values themselves live in the dataset, where a field adds itself on
 * construction and removes itself on destruction. Cells hold byte values as views, so the buffer
 * or holder behind them must outlive the cell.
 */
#include "db/QXField.h"

#include "db/QXClient.h"
#include "db/QXDataSet.h"
#include "db/QXError.h"
#include "db/QXRowStore.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

[[noreturn]] void conversionError(const TQXField *field, const QVariant &value)
{
    throw EQXDatabaseError::library(field, QStringLiteral("'%1' ist kein gültiger Wert für das Feld %2")
                                               .arg(value.toString(), field->FieldName()));
}

// Ten to the power n, for decimal shifts; zero or a negative n gives 1. n may be at most 18, since
// 10^19 does not fit a qint64.
qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// An integer of `from` decimals at `to` decimals, rounded half away from zero.
qint64 rescale(qint64 x, int from, int to)
{
    // More decimals only append zeros: 125 at 1 decimal becomes 12500 at 3.
    if (to >= from)
        return x * pow10(to - from);
    // Adding half the divisor away from zero before the truncating division does the rounding:
    // 1250 from 2 decimals to 0 is (1250 + 50) / 100 = 13, and -1250 gives -13.
    const qint64 p = pow10(from - to);
    return (x >= 0 ? x + p / 2 : x - p / 2) / p;
}

// An integer column: its unscaled value and its decimals.
bool columnInteger(const qx::Column &column, qint64 &x, int &decimals)
{
    // The values are copied out with memcpy because sqldata is a plain char pointer, which
    // promises no alignment for the wider types.
    const char *d = column.var().sqldata;
    switch (column.type()) {
    case SQL_SHORT: {
        short y;
        std::memcpy(&y, d, 2);
        x = y;
        break;
    }
    case SQL_LONG: {
        ISC_LONG y;
        std::memcpy(&y, d, 4);
        x = y;
        break;
    }
    case SQL_INT64: {
        ISC_INT64 y;
        std::memcpy(&y, d, 8);
        x = y;
        break;
    }
    default:
        return false;
    }
    // sqlscale is negative for decimals: a NUMERIC(9,2) column has -2, so 12.50 arrives as x =
    // 1250 with decimals = 2.
    decimals = -column.var().sqlscale;
    return true;
}

// Reads floating-point columns. For other types it returns false and leaves x untouched, so a
// caller can go on to its fallback.
bool columnDouble(const qx::Column &column, double &x)
{
    const char *d = column.var().sqldata;
    switch (column.type()) {
    case SQL_FLOAT: {
        float y;
        std::memcpy(&y, d, 4);
        x = y;
        return true;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        std::memcpy(&x, d, 8);
        return true;
    default:
        return false;
    }
}

// A number column at `decimals` digits after the point, as an integer.
bool columnScaled(const qx::Column &column, int decimals, qint64 &out)
{
    qint64 x;
    int from;
    double d;
    // Integers are tried first and rescaled in integer arithmetic, so a NUMERIC value picks up no
    // binary rounding error; only floating-point columns go through a double.
    if (columnInteger(column, x, from))
        out = rescale(x, from, decimals);
    else if (columnDouble(column, d))
        out = std::llround(d * static_cast<double>(pow10(decimals)));
    else
        return false;
    return true;
}

// Text, varying text and blob columns: their bytes, straight from the client's buffer.
bool columnBytes(const qx::Column &column, qx::Cell &cell, QByteArray &holder)
{
    const XSQLVAR &v = column.var();
    switch (column.type()) {
    case SQL_TEXT:
        // A CHAR column carries no length of its own and fills sqllen bytes, which is why it goes
        // through trimChar and the varying text below does not.
        cell.bytes = qx::trimChar(QByteArrayView(v.sqldata, v.sqllen));
        return true;
    case SQL_VARYING: {
        short len;
        // Varying text starts with a two-byte length, and the characters follow it.
        std::memcpy(&len, v.sqldata, 2);
        cell.bytes = QByteArrayView(v.sqldata + 2, len);
        return true;
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, v.sqldata, sizeof id);
        // The column itself holds only the blob's id, so the content is read separately. holder
        // owns it and cell.bytes points into holder, which must not change while the cell is in
        // use.
        holder = column.statement.readBlob(column.transaction, id);
        cell.bytes = holder;
        return true;
    }
    default:
        return false;
    }
}

// Dates and times share one slot: the day in the high half, the time in the low.
qint64 packTimestamp(const ISC_TIMESTAMP &ts)
{
    // The signed day sits in the half that carries the sign, so packed values compare in time
    // order as plain integers. The time is unsigned, so OR-ing it in cannot disturb the day.
    return (static_cast<qint64>(ts.timestamp_date) << 32) | ts.timestamp_time;
}

ISC_TIMESTAMP unpackTimestamp(qint64 x)
{
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(x >> 32);
    ts.timestamp_time = static_cast<ISC_TIME>(x & 0xffffffff);
    return ts;
}

qint64 packedTimestamp(const QVariant &stored)
{
    // A QTime has no day, so it is given 17 November 1858, day 0 of the client's date count. The
    // high half is then 0, just as columnTimestamp leaves it for a TIME column.
    if (stored.typeId() == QMetaType::QTime)
        return packTimestamp(qx::encodeTimestamp(QDateTime(QDate(1858, 11, 17), stored.toTime())));
    return packTimestamp(qx::encodeTimestamp(stored.toDateTime()));
}

bool columnTimestamp(const qx::Column &column, qx::Cell &cell)
{
    const char *d = column.var().sqldata;
    // Zeroed first, because a DATE column fills only the day and a TIME column only the time: a
    // DATE then means midnight and a TIME means day 0.
    ISC_TIMESTAMP ts{};
    switch (column.type()) {
    case SQL_TIMESTAMP:
        std::memcpy(&ts, d, sizeof ts);
        break;
    case SQL_TYPE_DATE:
        std::memcpy(&ts.timestamp_date, d, 4);
        break;
    case SQL_TYPE_TIME:
        std::memcpy(&ts.timestamp_time, d, 4);
        break;
    default:
        return false;
    }
    cell.i = packTimestamp(ts);
    return true;
}

// "12,5" and "12.5" both read as 12.5; the locale's form first.
bool parseNumber(const QString &text, double &out)
{
    bool ok = false;
    // The order matters because one text can mean two numbers: under a German locale 1.234 is
    // 1234, while 12.5 does not fit the grouping and falls through to the plain reading.
    out = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        out = text.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

// ---------------------------------------------------------------- TQXField

TQXField::TQXField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type)
    : QObject(dataSet)
    , m_dataSet(dataSet)
    , m_fieldName(fieldName)
    , m_dataType(type)
{
    // The name is set before addField, so the dataset sees a named field. addField runs inside the
    // base constructor, where overrides of the concrete field class are not in effect yet and must
    // not be relied on.
    setObjectName(fieldName);
    if (m_dataSet)
        m_dataSet->addField(this);
}

TQXField::~TQXField()
{
    if (m_dataSet)
        m_dataSet->removeField(this);
}

int TQXField::DisplayWidth() const { return m_displayWidth > 0 ? m_displayWidth : naturalWidth(); }

qx::Cell TQXField::cellOf(const QVariant &stored, QByteArray &holder) const
{
    qx::Cell cell;
    // A null value returns the default cell with its null flag standing, so encode never has to
    // deal with null.
    if (stored.isNull())
        return cell;
    cell.null = false;
    encode(stored, cell, holder);
    return cell;
}

// storedNull supplies the null so that it still carries the field's own value type.
QVariant TQXField::storedOf(const qx::Cell &cell) const { return cell.null ? storedNull() : decode(cell); }

qx::Cell TQXField::cellOf(const qx::Column &column, QByteArray &holder) const
{
    qx::Cell cell;
    if (column.isNull())
        return cell;
    cell.null = false;
    readColumn(column, cell, holder);
    return cell;
}

// The general route for column types that a field's direct reader does not know: through QVariant
// and toStored. The whole cell is replaced, so a value that toStored turns into null ends as a
// null cell although the caller had already cleared the flag.
void TQXField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    cell = cellOf(toStored(column.value()), holder);
}

QVariant TQXField::Value() const { return fromStored(m_dataSet->storedValue(this)); }

// toStored runs first, so a refused value throws before the dataset is asked to change anything.
void TQXField::SetValue(const QVariant &value) { m_dataSet->setStoredValue(this, toStored(value)); }

// Looks at the stored value directly, so no fromStored conversion and none of its handlers run.
bool TQXField::IsNull() const { return m_dataSet->storedValue(this).isNull(); }

QString TQXField::AsString() const { return GetText(Value(), false); }

void TQXField::SetAsString(const QString &v) { SetValue(v); }

// The amount as an integer with four implied decimals: 12.5 becomes 125000.
qint64 TQXField::AsCurrency() const { return std::llround(AsFloat() * 10000.0); }

void TQXField::SetAsCurrency(qint64 v) { SetValue(static_cast<double>(v) / 10000.0); }

QString TQXField::GetText(const QVariant &value, bool display) const
{
    Q_UNUSED(display);
    if (value.isNull())
        return {};
    // 15 significant digits hide binary noise: 0.1 + 0.2 shows as 0.3 and not as
    // 0.30000000000000004.
    if (value.typeId() == QMetaType::Double)
        return QLocale().toString(value.toDouble(), 'g', 15);
    return value.toString();
}

QVariant TQXField::toStored(const QVariant &value) const { return value; }

// ---------------------------------------------------------------- TQXStringField

TQXStringField::TQXStringField(TQXDataSet *dataSet, const QString &fieldName, int size)
    : TQXField(dataSet, fieldName, ftString)
{
    SetSize(size);
}

QVariant TQXStringField::toStored(const QVariant &value) const
{
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    QString text = value.typeId() == QMetaType::QDateTime ? GetText(value, false) : value.toString();
    if (FieldKind() == fkCalculated) {
        // the program's own display value, never written: it fits the size
        if (Size() > 0)
            text.truncate(Size());
    } else {
        // what goes to the database is refused, never cut or changed
        qx::toDbChecked(text, this, QStringLiteral("das Feld %1").arg(FieldName()), Size() > 0 ? Size() : -1);
    }
    // With EmptyStrToNull an empty text is stored as a typed null, so IsNull reports it.
    if (text.isEmpty() && EmptyStrToNull())
        return QVariant(QMetaType(QMetaType::QString));
    return text;
}

qx::SlotKind TQXStringField::slotKind() const { return qx::SlotKind::Bytes; }

QVariant TQXStringField::storedNull() const { return QVariant(QMetaType(QMetaType::QString)); }

void TQXStringField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const
{
    // holder keeps the converted bytes alive, because cell.bytes is only a view of them.
    holder = qx::toDb(stored.toString());
    cell.bytes = holder;
}

QVariant TQXStringField::decode(const qx::Cell &cell) const { return qx::fromDb(cell.bytes); }

void TQXStringField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    // Bytes from the database are taken as they are. The size check and the empty-to-null rule of
    // toStored apply only when another column type takes the fallback.
    if (!columnBytes(column, cell, holder))
        TQXField::readColumn(column, cell, holder);
}

// ---------------------------------------------------------------- TQXIntegerField

TQXIntegerField::TQXIntegerField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type)
    : TQXField(dataSet, fieldName, type)
{
}

QString TQXIntegerField::GetText(const QVariant &value, bool display) const
{
    const QString text = TQXField::GetText(value, display);
    // Only a real value gets m_attachString; a null yields an empty base text and shows
    // m_nullValue instead.
    return text.isEmpty() ? m_nullValue : text + m_attachString;
}

QVariant TQXIntegerField::toStored(const QVariant &value) const
{
    const bool large = DataType() == ftLargeint;
    const QMetaType::Type type = large ? QMetaType::LongLong : QMetaType::Int;
    // Blank text means null and is not treated as a conversion error.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QVariant(QMetaType(type));
    bool ok = false;
    qint64 x = 0;
    // Floating-point input is rounded half away from zero, 2.5 to 3. It is handled apart because
    // its text form, such as 2.5 or 1e+20, would not parse as an integer.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // The limit lies just under 2^63, about 9.223e18, beyond which llround has no valid qint64
        // result. NaN and infinity fail here too.
        ok = std::isfinite(d) && std::fabs(d) < 9.2e18;
        x = ok ? std::llround(d) : 0;
    } else {
        x = value.toString().trimmed().toLongLong(&ok);
    }
    // A value the field cannot hold is refused, never wrapped.
    if (!ok
        || (!large && (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max()))) {
        throw EQXDatabaseError::library(
            this, QStringLiteral("'%1' ist kein gültiger Integerwert").arg(value.toString()));
    }
    return large ? QVariant(x) : QVariant(static_cast<int>(x));
}

int TQXIntegerField::naturalWidth() const
{
    switch (DataType()) {
    case ftSmallint:
        return 6;
    case ftInteger:
        return 11;
    case ftLargeint:
        return 15;
    default:
        return TQXField::naturalWidth();
    }
}

qx::SlotKind TQXIntegerField::slotKind() const
{
    return DataType() == ftSmallint || DataType() == ftInteger ? qx::SlotKind::Int32 : qx::SlotKind::Int64;
}

QVariant TQXIntegerField::storedNull() const
{
    return QVariant(QMetaType(DataType() == ftLargeint ? QMetaType::LongLong : QMetaType::Int));
}

void TQXIntegerField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &) const
{
    cell.i = stored.toLongLong();
}

QVariant TQXIntegerField::decode(const qx::Cell &cell) const
{
    // The cell carries 64 bits for each integer type; the cast gives back the int that toStored
    // also produces for the types other than ftLargeint.
    return DataType() == ftLargeint ? QVariant(cell.i) : QVariant(static_cast<int>(cell.i));
}

void TQXIntegerField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    // Asking for 0 decimals rounds a NUMERIC column instead of cutting it: 12.50 reads as 13.
    if (!columnScaled(column, 0, cell.i))
        TQXField::readColumn(column, cell, holder);
}

// ---------------------------------------------------------------- TQXFloatField

TQXFloatField::TQXFloatField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXField(dataSet, fieldName, ftFloat)
{
}

QString TQXFloatField::GetText(const QVariant &value, bool display) const
{
    if (value.isNull())
        return {};
    const double x = value.toDouble();
    // The currency sign appears only for display. The other text stays a bare number with two
    // decimals, which parseNumber can read back.
    if (m_currency)
        return display ? QLocale().toCurrencyString(x) : QLocale().toString(x, 'f', 2);
    return QLocale().toString(x, 'g', 15);
}

QVariant TQXFloatField::toStored(const QVariant &value) const
{
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QVariant(QMetaType(QMetaType::Double));
    double x = 0;
    // Text needs parseNumber because QVariant's own conversion knows only the decimal point and
    // would refuse 12,5.
    if (value.typeId() == QMetaType::QString) {
        if (!parseNumber(value.toString(), x))
            conversionError(this, value);
    } else {
        bool ok = false;
        x = value.toDouble(&ok);
        if (!ok)
            conversionError(this, value);
    }
    return x;
}

qx::SlotKind TQXFloatField::slotKind() const { return qx::SlotKind::Double; }

QVariant TQXFloatField::storedNull() const { return QVariant(QMetaType(QMetaType::Double)); }

void TQXFloatField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &) const
{
    cell.d = stored.toDouble();
}

QVariant TQXFloatField::decode(const qx::Cell &cell) const { return cell.d; }

void TQXFloatField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    qint64 x;
    int decimals;
    // A scaled integer is divided down: 1250 with 2 decimals gives 12.5. The fallback names
    // TQXFloatField::toStored outright, because the override in TQXCurrencyField would convert a
    // database value that is already in stored form.
    if (columnInteger(column, x, decimals))
        cell.d = static_cast<double>(x) / static_cast<double>(pow10(decimals));
    else if (!columnDouble(column, cell.d))
        cell = cellOf(TQXFloatField::toStored(column.value()), holder);
}

// ---------------------------------------------------------------- TQXCurrencyField

TQXCurrencyField::TQXCurrencyField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXFloatField(dataSet, fieldName)
{
    SetCurrency(true);
}

void TQXCurrencyField::SetBrutto(bool v)
{
    m_brutto = v;
    // The stored amount stays the same, but Value and the text shown for it change, so the dataset
    // has to be told.
    if (DataSet())
        DataSet()->fieldPropertyChanged(this);
}

QString TQXCurrencyField::GetText(const QVariant &value, bool display) const
{
    const QString text = TQXFloatField::GetText(value, display);
    return text.isEmpty() ? m_nullValue : text + m_attachString;
}

QVariant TQXCurrencyField::fromStored(const QVariant &stored) const
{
    // Without m_brutto on a currency field and without OnChangeUp, the stored value passes through
    // unchanged.
    if (stored.isNull() || !((Currency() && m_brutto) || OnChangeUp))
        return stored;
    double value = stored.toDouble();
    // The percentage from OnGetUstProz takes precedence over OnChangeUp: a stored 100 at rate 19
    // becomes 100 * 1.19 = 119.
    if (Currency() && OnGetUstProz) {
        double rate = 0;
        OnGetUstProz(rate);
        value *= 1.0 + rate / 100.0;
    } else if (OnChangeUp) {
        OnChangeUp(value);
    }
    return value;
}

QVariant TQXCurrencyField::toStored(const QVariant &value) const
{
    QVariant stored = TQXFloatField::toStored(value);
    if (stored.isNull() || !((Currency() && m_brutto) || OnChangeDown))
        return stored;
    double x = stored.toDouble();
    // The inverse of fromStored: 119 at rate 19 goes back to 119 / 1.19 = 100. Each direction asks
    // for the rate afresh, so a value read at one rate and written back at another does not return
    // to the same stored amount.
    if (Currency() && OnGetUstProz) {
        double rate = 0;
        OnGetUstProz(rate);
        x /= 1.0 + rate / 100.0;
    } else if (OnChangeDown) {
        OnChangeDown(x);
    }
    return x;
}

// ---------------------------------------------------------------- TQXBCDField

TQXBCDField::TQXBCDField(TQXDataSet *dataSet, const QString &fieldName, int scale)
    : TQXField(dataSet, fieldName, ftBCD)
{
    SetScale(scale);
}

QVariant TQXBCDField::fromStored(const QVariant &stored) const
{
    if (stored.isNull())
        return QVariant(QMetaType(QMetaType::Double));
    // The stored form is the integer without its point: 1250 at scale 2 means 12.5. At scale 0 the
    // result stays an integer, since a double cannot hold each whole number above 2^53.
    if (Scale() == 0)
        return stored.toLongLong();
    return static_cast<double>(stored.toLongLong()) / static_cast<double>(pow10(Scale()));
}

QString TQXBCDField::exactText(const QVariant &stored) const
{
    if (stored.isNull())
        return {};
    const qint64 x = stored.toLongLong();
    if (Scale() == 0)
        return QString::number(x);
    const qint64 p = pow10(Scale());
    // Negating in unsigned arithmetic also covers the smallest qint64, whose positive counterpart
    // does not fit a qint64.
    const quint64 a = x < 0 ? 0 - static_cast<quint64>(x) : static_cast<quint64>(x);
    // The remainder is padded with zeros to the scale: -1205 at scale 2 splits into 12 and 5 and
    // gives -12.05.
    return QStringLiteral("%1%2.%3")
        .arg(x < 0 ? QStringLiteral("-") : QString())
        .arg(a / p)
        .arg(a % p, Scale(), 10, QLatin1Char('0'));
}

qint64 TQXBCDField::AsCurrency() const
{
    // Works on the stored integer and so avoids the double that Value would produce. At scale 2,
    // 1250 becomes 125000; a scale above 4 cuts the extra digits, and a null gives 0.
    const QVariant stored = DataSet()->storedValue(this);
    const qint64 x = stored.toLongLong();
    return Scale() <= 4 ? x * pow10(4 - Scale()) : x / pow10(Scale() - 4);
}

void TQXBCDField::SetAsCurrency(qint64 v)
{
    // A scale below 4 cuts digits without rounding: 12.3456, passed as 123456, becomes 1234 at
    // scale 2. The result is already in stored form and therefore bypasses toStored, which would
    // scale it again.
    const qint64 x = Scale() <= 4 ? v / pow10(4 - Scale()) : v * pow10(Scale() - 4);
    DataSet()->setStoredValue(this, QVariant(x));
}

QString TQXBCDField::GetText(const QVariant &value, bool display) const
{
    Q_UNUSED(display);
    if (value.isNull())
        return {};
    // shown exactly, with the locale's decimal point
    QString text = exactText(toStored(value));
    return text.replace(u'.', QLocale().decimalPoint());
}

QVariant TQXBCDField::toStored(const QVariant &value) const
{
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QVariant(QMetaType(QMetaType::LongLong));
    const qint64 p = pow10(Scale());
    if (value.typeId() == QMetaType::QString) {
        // exact: digits before and after the point
        QString text = value.toString().trimmed();
        // From here on the pattern needs to know only the point, so a comma locale accepts both
        // 12,5 and 12.5. Text with both signs, such as 1.234,5, no longer matches and is refused.
        text.replace(QLocale().decimalPoint(), QStringLiteral("."));
        static const QRegularExpression number(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
        const QRegularExpressionMatch m = number.match(text);
        // The pattern alone would also let through a lone sign or a lone point, so at least one
        // digit is required.
        if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
            conversionError(this, value);
        // Digits past the scale are cut and missing ones filled with zeros: at scale 2, 12.5
        // becomes 12 * 100 + 50 = 1250, and 0.129 becomes 12.
        QString fraction = m.captured(3).left(Scale());
        fraction = fraction.leftJustified(Scale(), u'0');
        const qint64 x = m.captured(2).toLongLong() * p + fraction.toLongLong();
        // The sign is applied to the finished number, because the whole part of -0.5 is 0 and
        // could not carry it.
        return QVariant(m.captured(1) == QLatin1String("-") ? -x : x);
    }
    // Rounding is needed because a product such as 12.34 * 100 can land just beside the whole
    // number in binary.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QVariant(std::llround(value.toDouble() * static_cast<double>(p)));
    bool ok = false;
    const qint64 x = value.toLongLong(&ok);
    if (!ok)
        conversionError(this, value);
    return QVariant(x * p);
}

qx::SlotKind TQXBCDField::slotKind() const { return qx::SlotKind::Int64; }

QVariant TQXBCDField::storedNull() const { return QVariant(QMetaType(QMetaType::LongLong)); }

void TQXBCDField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &) const
{
    cell.i = stored.toLongLong();
}

QVariant TQXBCDField::decode(const qx::Cell &cell) const { return cell.i; }

void TQXBCDField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    // A column with another scale is brought to the field's own: 1.2345 from a NUMERIC(9,4) column
    // becomes 123 at scale 2.
    if (!columnScaled(column, Scale(), cell.i))
        TQXField::readColumn(column, cell, holder);
}

// ---------------------------------------------------------------- TQXDateField

TQXDateField::TQXDateField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXField(dataSet, fieldName, ftDateTime)
{
}

QDateTime TQXDateField::AsDateTime() const
{
    const QDateTime stored = Value().toDateTime();
    // startOfDay is used instead of a fixed 00:00, which a clock change can skip in some time
    // zones. An invalid value is passed on as it is.
    return m_withTime || !stored.isValid() ? stored : stored.date().startOfDay();
}

QString TQXDateField::GetText(const QVariant &value, bool display) const
{
    if (value.isNull())
        return {};
    const QDateTime dt = value.toDateTime();
    QString format = DisplayFormat();
    // The field's own format goes before the dataset's, and both serve display only. Text for
    // editing keeps the locale's short format, which toStored tries first.
    if (display && format.isEmpty() && DataSet())
        format = DataSet()->DateTimeDisplayFormat();
    if (display && !format.isEmpty())
        return QLocale().toString(dt, qtDateTimeFormat(format));
    // A time of exactly midnight is left out even when the field carries times.
    if (!m_withTime || dt.time() == QTime(0, 0))
        return QLocale().toString(dt.date(), QLocale::ShortFormat);
    return QLocale().toString(dt, QLocale::ShortFormat);
}

QVariant TQXDateField::toStored(const QVariant &value) const
{
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QVariant(QMetaType(QMetaType::QDateTime));
    QDateTime dt;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Three readings are tried in turn: the locale's short date with time, its short date
        // alone, then ISO. A failed attempt just leaves dt invalid, and the first valid one wins.
        dt = QLocale().toDateTime(text, QLocale::ShortFormat);
        if (!dt.isValid())
            dt = QLocale().toDate(text, QLocale::ShortFormat).startOfDay();
        if (!dt.isValid())
            dt = QDateTime::fromString(text, Qt::ISODate);
    } else if (value.typeId() == QMetaType::QDate) {
        dt = value.toDate().startOfDay();
    } else {
        dt = value.toDateTime();
    }
    if (!dt.isValid())
        conversionError(this, value);
    // The time of day is dropped before storing, so two inputs on the same day store the same
    // value.
    if (!m_withTime)
        dt = dt.date().startOfDay();
    return dt;
}

qx::SlotKind TQXDateField::slotKind() const { return qx::SlotKind::DateTime; }

QVariant TQXDateField::storedNull() const { return QVariant(QMetaType(QMetaType::QDateTime)); }

void TQXDateField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &) const
{
    cell.i = packedTimestamp(stored);
}

QVariant TQXDateField::decode(const qx::Cell &cell) const
{
    return qx::decodeTimestamp(unpackTimestamp(cell.i));
}

void TQXDateField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    if (!columnTimestamp(column, cell))
        TQXField::readColumn(column, cell, holder);
}

// ---------------------------------------------------------------- TQXTimeField

TQXTimeField::TQXTimeField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXField(dataSet, fieldName, ftTime)
{
}

qx::SlotKind TQXTimeField::slotKind() const { return qx::SlotKind::DateTime; }

QVariant TQXTimeField::storedNull() const { return QVariant(QMetaType(QMetaType::QTime)); }

void TQXTimeField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &) const
{
    cell.i = packedTimestamp(stored);
}

QVariant TQXTimeField::decode(const qx::Cell &cell) const
{
    // The day in the high half is dropped here, whether it is day 0 or the real day from a
    // TIMESTAMP column.
    return qx::decodeTimestamp(unpackTimestamp(cell.i)).time();
}

void TQXTimeField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    if (!columnTimestamp(column, cell))
        TQXField::readColumn(column, cell, holder);
}

// ---------------------------------------------------------------- others

TQXBlobField::TQXBlobField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type)
    : TQXField(dataSet, fieldName, type)
{
}

QVariant TQXBlobField::toStored(const QVariant &value) const
{
    // Memo content is kept as text and the rest as raw bytes; a null takes the matching type.
    if (DataType() == ftMemo)
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value.toString());
    return value.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(value.toByteArray());
}

qx::SlotKind TQXBlobField::slotKind() const { return qx::SlotKind::Bytes; }

QVariant TQXBlobField::storedNull() const
{
    return QVariant(QMetaType(DataType() == ftBlob ? QMetaType::QByteArray : QMetaType::QString));
}

void TQXBlobField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const
{
    // Binary content is written byte for byte, while text goes through toDb as in a string field.
    holder = DataType() == ftBlob ? stored.toByteArray() : qx::toDb(stored.toString());
    cell.bytes = holder;
}

QVariant TQXBlobField::decode(const qx::Cell &cell) const
{
    // Both forms are copied out of the view, so the result may outlive the buffer behind the cell.
    return DataType() == ftBlob ? QVariant(cell.bytes.toByteArray()) : QVariant(qx::fromDb(cell.bytes));
}

void TQXBlobField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    if (!columnBytes(column, cell, holder))
        TQXField::readColumn(column, cell, holder);
}

TQXBooleanField::TQXBooleanField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXField(dataSet, fieldName, ftBoolean)
{
}

qx::SlotKind TQXBooleanField::slotKind() const { return qx::SlotKind::Bool; }

QVariant TQXBooleanField::storedNull() const { return QVariant(QMetaType(QMetaType::Bool)); }

void TQXBooleanField::encode(const QVariant &stored, qx::Cell &cell, QByteArray &) const
{
    cell.i = stored.toBool();
}

QVariant TQXBooleanField::decode(const qx::Cell &cell) const { return cell.i != 0; }

void TQXBooleanField::readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const
{
    // SQL_BOOLEAN is a single byte. Other column types, such as a SMALLINT flag, go through
    // QVariant, and encode reduces them to 0 or 1 with toBool.
    if (column.type() == SQL_BOOLEAN)
        cell.i = *column.var().sqldata != 0;
    else
        TQXField::readColumn(column, cell, holder);
}

QString qtDateTimeFormat(const QString &format)
{
    // Delphi-style letters: m after h means minutes, n is minutes, AMPM and
    // am/pm are the day-half markers; text in quotes is kept.
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        // A run is one character repeated in either case, so Mm counts as a single run of two.
        while (i + run < format.size() && format[i + run].toLower() == c.toLower())
            ++run;
        const QChar lc = c.toLower();
        // The markers are tested before the single letters, since otherwise their m would be read
        // as month or minutes.
        if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AP");
            i += 4;
            continue;
        }
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += format[i].isUpper() ? QStringLiteral("AP") : QStringLiteral("ap");
            i += 5;
            continue;
        }
        // Qt knows only single quotes, so a text in double quotes such as "Uhr" comes out as
        // 'Uhr'.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            out += u'\'' + format.mid(i + 1, stop - i - 2) + u'\'';
            i = stop;
            continue;
        }
        // afterHour survives separators, so the mm in hh:mm means minutes. One run of m uses it
        // up, and the next m means the month again.
        if (lc == u'm') {
            out += QString(run, afterHour ? u'm' : u'M');
            afterHour = false;
        } else if (lc == u'n') {
            out += QString(run, u'm');
        } else if (lc == u'h') {
            // Lower case matters: Qt's H counts from 0 to 23 regardless, while h switches to 12
            // hours when an AP marker is present.
            out += QString(run, u'h');
            afterHour = true;
        } else if (lc == u'd' || lc == u'y' || lc == u's' || lc == u'z') {
            out += QString(run, lc);
        } else if (c.isLetter()) {
            // Other letters are quoted so that Qt prints them instead of reading them as codes,
            // such as t for the time zone.
            out += u'\'' + format.mid(i, run) + u'\'';
        } else {
            out += format.mid(i, run);
        }
        i += run;
    }
    return out;
}
