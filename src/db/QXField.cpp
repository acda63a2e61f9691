#include "db/QXField.h"

#include "db/QXClient.h"
#include "db/QXDataSet.h"
#include "db/QXError.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void conversionError(const TQXField *field, const QVariant &value)
{
    throw EQXDatabaseError::library(field, QStringLiteral("'%1' ist kein gültiger Wert für das Feld %2")
                                               .arg(value.toString(), field->FieldName()));
}

qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// "12,5" and "12.5" both read as 12.5; the locale's form first.
bool parseNumber(const QString &text, double &out)
{
    bool ok = false;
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
    setObjectName(fieldName);
    if (m_dataSet)
        m_dataSet->addField(this);
}

TQXField::~TQXField()
{
    if (m_dataSet)
        m_dataSet->removeField(this);
}

int TQXField::DisplayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_dataType) {
    case ftString: return qMax(m_size, 1);
    case ftSmallint: return 6;
    case ftInteger: return 11;
    case ftLargeint: return 15;
    case ftDateTime: return 18;
    default: return 10;
    }
}

QVariant TQXField::Value() const
{
    return fromStored(m_dataSet->storedValue(this));
}

void TQXField::SetValue(const QVariant &value)
{
    m_dataSet->setStoredValue(this, toStored(value));
}

bool TQXField::IsNull() const
{
    return m_dataSet->storedValue(this).isNull();
}

QString TQXField::AsString() const
{
    return GetText(Value(), false);
}

void TQXField::SetAsString(const QString &v)
{
    SetValue(v);
}

qint64 TQXField::AsCurrency() const
{
    return std::llround(AsFloat() * 10000.0);
}

void TQXField::SetAsCurrency(qint64 v)
{
    SetValue(static_cast<double>(v) / 10000.0);
}

QString TQXField::GetText(const QVariant &value, bool display) const
{
    Q_UNUSED(display);
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return QLocale().toString(value.toDouble(), 'g', 15);
    return value.toString();
}

QVariant TQXField::toStored(const QVariant &value) const
{
    return value;
}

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
    if (text.isEmpty() && EmptyStrToNull())
        return QVariant(QMetaType(QMetaType::QString));
    return text;
}

// ---------------------------------------------------------------- TQXIntegerField

TQXIntegerField::TQXIntegerField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type)
    : TQXField(dataSet, fieldName, type)
{
}

QString TQXIntegerField::GetText(const QVariant &value, bool display) const
{
    const QString text = TQXField::GetText(value, display);
    return text.isEmpty() ? m_nullValue : text + m_attachString;
}

QVariant TQXIntegerField::toStored(const QVariant &value) const
{
    const bool large = DataType() == ftLargeint;
    const QMetaType::Type type = large ? QMetaType::LongLong : QMetaType::Int;
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QVariant(QMetaType(type));
    bool ok = false;
    qint64 x = 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        ok = std::isfinite(d) && std::fabs(d) < 9.2e18;
        x = ok ? std::llround(d) : 0;
    } else {
        x = value.toString().trimmed().toLongLong(&ok);
    }
    // A value the field cannot hold is refused, never wrapped.
    if (!ok || (!large && (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max()))) {
        throw EQXDatabaseError::library(this, QStringLiteral("'%1' ist kein gültiger Integerwert").arg(value.toString()));
    }
    return large ? QVariant(x) : QVariant(static_cast<int>(x));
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
    if (m_currency)
        return display ? QLocale().toCurrencyString(x) : QLocale().toString(x, 'f', 2);
    return QLocale().toString(x, 'g', 15);
}

QVariant TQXFloatField::toStored(const QVariant &value) const
{
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QVariant(QMetaType(QMetaType::Double));
    double x = 0;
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

// ---------------------------------------------------------------- TQXCurrencyField

TQXCurrencyField::TQXCurrencyField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXFloatField(dataSet, fieldName)
{
    SetCurrency(true);
}

void TQXCurrencyField::SetBrutto(bool v)
{
    m_brutto = v;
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
    if (stored.isNull() || !((Currency() && m_brutto) || OnChangeUp))
        return stored;
    double value = stored.toDouble();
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
    const quint64 a = x < 0 ? 0 - static_cast<quint64>(x) : static_cast<quint64>(x);
    return QStringLiteral("%1%2.%3").arg(x < 0 ? QStringLiteral("-") : QString()).arg(a / p).arg(a % p, Scale(), 10, QLatin1Char('0'));
}

qint64 TQXBCDField::AsCurrency() const
{
    const QVariant stored = DataSet()->storedValue(this);
    const qint64 x = stored.toLongLong();
    return Scale() <= 4 ? x * pow10(4 - Scale()) : x / pow10(Scale() - 4);
}

void TQXBCDField::SetAsCurrency(qint64 v)
{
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
        text.replace(QLocale().decimalPoint(), QStringLiteral("."));
        static const QRegularExpression number(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
        const QRegularExpressionMatch m = number.match(text);
        if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
            conversionError(this, value);
        QString fraction = m.captured(3).left(Scale());
        fraction = fraction.leftJustified(Scale(), u'0');
        const qint64 x = m.captured(2).toLongLong() * p + fraction.toLongLong();
        return QVariant(m.captured(1) == QLatin1String("-") ? -x : x);
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QVariant(std::llround(value.toDouble() * static_cast<double>(p)));
    bool ok = false;
    const qint64 x = value.toLongLong(&ok);
    if (!ok)
        conversionError(this, value);
    return QVariant(x * p);
}

// ---------------------------------------------------------------- TQXDateField

TQXDateField::TQXDateField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXField(dataSet, fieldName, ftDateTime)
{
}

QDateTime TQXDateField::AsDateTime() const
{
    const QDateTime stored = Value().toDateTime();
    return m_withTime || !stored.isValid() ? stored : stored.date().startOfDay();
}

QString TQXDateField::GetText(const QVariant &value, bool display) const
{
    if (value.isNull())
        return {};
    const QDateTime dt = value.toDateTime();
    QString format = DisplayFormat();
    if (display && format.isEmpty() && DataSet())
        format = DataSet()->DateTimeDisplayFormat();
    if (display && !format.isEmpty())
        return QLocale().toString(dt, qtDateTimeFormat(format));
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
    if (!m_withTime)
        dt = dt.date().startOfDay();
    return dt;
}

// ---------------------------------------------------------------- others

TQXBlobField::TQXBlobField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type)
    : TQXField(dataSet, fieldName, type)
{
}

QVariant TQXBlobField::toStored(const QVariant &value) const
{
    if (DataType() == ftMemo)
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value.toString());
    return value.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(value.toByteArray());
}

TQXBooleanField::TQXBooleanField(TQXDataSet *dataSet, const QString &fieldName)
    : TQXField(dataSet, fieldName, ftBoolean)
{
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
        while (i + run < format.size() && format[i + run].toLower() == c.toLower())
            ++run;
        const QChar lc = c.toLower();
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
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            out += u'\'' + format.mid(i + 1, stop - i - 2) + u'\'';
            i = stop;
            continue;
        }
        if (lc == u'm') {
            out += QString(run, afterHour ? u'm' : u'M');
            afterHour = false;
        } else if (lc == u'n') {
            out += QString(run, u'm');
        } else if (lc == u'h') {
            out += QString(run, u'h');
            afterHour = true;
        } else if (lc == u'd' || lc == u'y' || lc == u's' || lc == u'z') {
            out += QString(run, lc);
        } else if (c.isLetter()) {
            out += u'\'' + format.mid(i, run) + u'\'';
        } else {
            out += format.mid(i, run);
        }
        i += run;
    }
    return out;
}
