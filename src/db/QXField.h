#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <cstdint>
#include <functional>

class TQXDataSet;
namespace qx {
struct Cell;
struct Column;
enum class SlotKind : std::uint8_t;
} // namespace qx

enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftBCD,
    ftDateTime,
    ftTime,
    ftMemo,
    ftBlob
};
enum TFieldKind { fkData, fkCalculated };

// A field of a dataset: the column of the current row (or of the record
// being edited). Created by the dataset at open unless persistent fields were
// made beforehand (with the dataset as owner, in field order).
//
// Values: Value() is a QVariant of the field's type, a null QVariant for NULL.
// Each field class knows how its type is stored: the slot in the dataset's
// row cache, the stored value as a cell and back, and how a column of the
// select is read into a cell.
class TQXField : public QObject
{
    Q_OBJECT

public:
    TQXField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type);
    ~TQXField() override;

    TQXDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind k) { m_fieldKind = k; }
    // Position in the dataset's field list.
    int Index() const { return m_index; }

    int Size() const { return m_size; }
    void SetSize(int v) { m_size = v; }
    // Scale of an exact decimal (digits after the point).
    int Scale() const { return m_scale; }
    void SetScale(int v) { m_scale = v; }
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &v) { m_displayLabel = v; }
    // Width in characters for grids.
    int DisplayWidth() const;
    void SetDisplayWidth(int v) { m_displayWidth = v; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &v) { m_displayFormat = v; }
    // Value of a new row: a number, a quoted text, now, NULL or 'NULL'.
    QString DefaultExpression() const { return m_defaultExpression; }
    void SetDefaultExpression(const QString &v) { m_defaultExpression = v; }
    // The message shown when a database constraint on this field fails.
    QString ConstraintErrorMessage() const { return m_constraintErrorMessage; }
    void SetConstraintErrorMessage(const QString &v) { m_constraintErrorMessage = v; }
    // String fields: an empty text is stored as NULL.
    bool EmptyStrToNull() const { return m_emptyStrToNull; }
    void SetEmptyStrToNull(bool v) { m_emptyStrToNull = v; }

    QVariant Value() const;
    void SetValue(const QVariant &value);
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }

    QString AsString() const;
    void SetAsString(const QString &v);
    int AsInteger() const { return Value().toInt(); }
    void SetAsInteger(int v) { SetValue(v); }
    qint64 AsLargeInt() const { return Value().toLongLong(); }
    void SetAsLargeInt(qint64 v) { SetValue(v); }
    double AsFloat() const { return Value().toDouble(); }
    void SetAsFloat(double v) { SetValue(v); }
    bool AsBoolean() const { return Value().toBool(); }
    void SetAsBoolean(bool v) { SetValue(v); }
    virtual QDateTime AsDateTime() const { return Value().toDateTime(); }
    virtual void SetAsDateTime(const QDateTime &v) { SetValue(v); }
    // Amount scaled by 10000 (exact for decimal fields).
    virtual qint64 AsCurrency() const;
    virtual void SetAsCurrency(qint64 v);

    // Display text (grids, labels) and edit text.
    QString DisplayText() const { return GetText(Value(), true); }
    QString Text() const { return GetText(Value(), false); }
    // The text operation for a value of this field.
    virtual QString GetText(const QVariant &value, bool display) const;

    // For the dataset: stored form <-> public value.
    virtual QVariant fromStored(const QVariant &stored) const { return stored; }
    virtual QVariant toStored(const QVariant &value) const;

    // For the dataset's row cache (internal to the database layer).
    virtual qx::SlotKind slotKind() const = 0;
    // NULL in the stored type.
    virtual QVariant storedNull() const = 0;
    // A stored value as a cell (`holder` keeps its bytes) and a cell as a stored value.
    qx::Cell cellOf(const QVariant &stored, QByteArray &holder) const;
    QVariant storedOf(const qx::Cell &cell) const;
    // The column of the statement's current row as a cell of this field.
    qx::Cell cellOf(const qx::Column &column, QByteArray &holder) const;
    // A text field (string or memo): compared as text by locate and sort.
    bool holdsText() const { return m_dataType == ftString || m_dataType == ftMemo; }

protected:
    // The width of the type in grids unless one is set.
    virtual int naturalWidth() const { return 10; }
    // Non-null values only.
    virtual void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const = 0;
    virtual QVariant decode(const qx::Cell &cell) const = 0;
    // A column of another type comes through the general conversion.
    virtual void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const;

private:
    friend class TQXDataSet;
    TQXDataSet *m_dataSet;
    int m_index = -1;
    QString m_fieldName;
    TFieldType m_dataType;
    TFieldKind m_fieldKind = fkData;
    int m_size = 0;
    int m_scale = 0;
    QString m_displayLabel;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    QString m_displayFormat;
    QString m_defaultExpression;
    QString m_constraintErrorMessage;
    bool m_emptyStrToNull = false;
};

class TQXStringField : public TQXField
{
    Q_OBJECT
public:
    TQXStringField(TQXDataSet *dataSet, const QString &fieldName, int size = 20);
    QVariant toStored(const QVariant &value) const override;
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    int naturalWidth() const override { return qMax(Size(), 1); }
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;
};

// Integer fields (16, 32 and 64 bit) with a unit suffix and a text for NULL.
class TQXIntegerField : public TQXField
{
    Q_OBJECT
public:
    TQXIntegerField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type = ftInteger);
    QString AttachString() const { return m_attachString; }
    void SetAttachString(const QString &v) { m_attachString = v; }
    QString NullValue() const { return m_nullValue; }
    void SetNullValue(const QString &v) { m_nullValue = v; }
    QString GetText(const QVariant &value, bool display) const override;
    QVariant toStored(const QVariant &value) const override;
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    int naturalWidth() const override;
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;

private:
    QString m_attachString;
    QString m_nullValue;
};

class TQXFloatField : public TQXField
{
    Q_OBJECT
public:
    TQXFloatField(TQXDataSet *dataSet, const QString &fieldName);
    bool Currency() const { return m_currency; }
    void SetCurrency(bool v) { m_currency = v; }
    QString GetText(const QVariant &value, bool display) const override;
    QVariant toStored(const QVariant &value) const override;
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    // Read values are stored as they are: a money field's gross/net step is
    // for values entered.
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;

private:
    bool m_currency = false;
};

// A money field; with Brutto it shows and takes gross amounts of a stored net
// amount (rate from OnGetUstProz), or converts through OnChangeUp/OnChangeDown.
class TQXCurrencyField : public TQXFloatField
{
    Q_OBJECT
public:
    using TChangeCurrencyEvent = std::function<void(double &value)>;

    TQXCurrencyField(TQXDataSet *dataSet, const QString &fieldName);
    bool Brutto() const { return m_brutto; }
    void SetBrutto(bool v);
    TChangeCurrencyEvent OnGetUstProz;
    TChangeCurrencyEvent OnChangeUp;
    TChangeCurrencyEvent OnChangeDown;
    QString AttachString() const { return m_attachString; }
    void SetAttachString(const QString &v) { m_attachString = v; }
    QString NullValue() const { return m_nullValue; }
    void SetNullValue(const QString &v) { m_nullValue = v; }

    QString GetText(const QVariant &value, bool display) const override;
    QVariant fromStored(const QVariant &stored) const override;
    QVariant toStored(const QVariant &value) const override;

private:
    bool m_brutto = false;
    QString m_attachString;
    QString m_nullValue;
};

// Exact decimal of a 64-bit or scaled numeric column. Stored as the
// unscaled integer; Value() is a double, AsString and AsCurrency are exact.
class TQXBCDField : public TQXField
{
    Q_OBJECT
public:
    TQXBCDField(TQXDataSet *dataSet, const QString &fieldName, int scale);
    qint64 AsCurrency() const override;
    void SetAsCurrency(qint64 v) override;
    QString GetText(const QVariant &value, bool display) const override;
    QVariant fromStored(const QVariant &stored) const override;
    QVariant toStored(const QVariant &value) const override;
    // The exact text "-123.45" of a stored value.
    QString exactText(const QVariant &stored) const;
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;
};

// Date and time (dialect 1 dates carry both); without WithTime the field
// holds whole days.
class TQXDateField : public TQXField
{
    Q_OBJECT
public:
    TQXDateField(TQXDataSet *dataSet, const QString &fieldName);
    bool WithTime() const { return m_withTime; }
    void SetWithTime(bool v) { m_withTime = v; }
    QDateTime AsDateTime() const override;
    QString GetText(const QVariant &value, bool display) const override;
    QVariant toStored(const QVariant &value) const override;
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    int naturalWidth() const override { return 18; }
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;

private:
    bool m_withTime = false;
};

// A time of day.
class TQXTimeField : public TQXField
{
    Q_OBJECT
public:
    TQXTimeField(TQXDataSet *dataSet, const QString &fieldName);
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;
};

// Text and binary blobs.
class TQXBlobField : public TQXField
{
    Q_OBJECT
public:
    TQXBlobField(TQXDataSet *dataSet, const QString &fieldName, TFieldType type = ftMemo);
    QVariant toStored(const QVariant &value) const override;
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;
};

class TQXBooleanField : public TQXField
{
    Q_OBJECT
public:
    TQXBooleanField(TQXDataSet *dataSet, const QString &fieldName);
    qx::SlotKind slotKind() const override;
    QVariant storedNull() const override;

protected:
    void encode(const QVariant &stored, qx::Cell &cell, QByteArray &holder) const override;
    QVariant decode(const qx::Cell &cell) const override;
    void readColumn(const qx::Column &column, qx::Cell &cell, QByteArray &holder) const override;
};

// A date-time format of the suite's settings ("dd.mm.yyyy hh:nn", "AMPM")
// in Qt's notation.
QString qtDateTimeFormat(const QString &format);
