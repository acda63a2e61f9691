/*
 * Implements a plain text edit and a numeric edit built on it. Each change of text reaches the
 * virtual Change, where the numeric edit repairs and parses what was typed into m_value. In the
 * other direction UpdateText writes the display form of m_value into the text, with m_formatting
 * set so that Change does not parse it back. m_lastText holds the last accepted text, to which an
 * oversized entry returns.
 */
#include "controls/QXEditComponents.h"

#include "platform/MessageBox.h"

#include <QLocale>
#include <QScopedValueRollback>

#include <cmath>

// ---------------------------------------------------------------------- TQXEdit

TQXEdit::TQXEdit(QWidget *parent)
    : TQXCustomEdit(parent)
{
    SetBorderWidth(2);
    // One connection serves the derived class too: the lambda calls the virtual Change, so
    // TQXFloatEdit gets its parsing step without connecting again.
    connect(this, &QLineEdit::textChanged, this, [this] { qxGuard([this] { Change(); }); });
}

void TQXEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TQXEdit::SetColor(TColor color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::Base, qxColor(color));
    setPalette(p);
}

void TQXEdit::SetBorderWidth(int width)
{
    m_borderWidth = width;
    setTextMargins(width, 0, width, 0);
}

QSize TQXEdit::sizeHint() const
{
    QSize size = TQXCustomEdit::sizeHint();
    size.setHeight(std::max(18, size.height()));
    return size;
}

// ----------------------------------------------------------------- TQXFloatEdit

namespace {

// The largest 32-bit signed integer, as a limit for the value after scaling. With two decimals the
// largest value that can be typed is therefore 21474836.47.
constexpr double MaxScaled = 2147483647.0;

// The locale's fixed-point form with `scale` decimals and no grouping; a value
// with more than nine integer digits in scientific notation.
QString fixedText(double x, int scale)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (std::fabs(x) >= 1e9)
        return locale.toString(x, 'E', 8);
    return locale.toString(x, 'f', scale);
}

} // namespace

TQXFloatEdit::TQXFloatEdit(QWidget *parent)
    : TQXEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TQXFloatEdit::SetScale(int scale)
{
    if (scale < 0 || scale > 8) {
        showMessage(MsgKind::Error, QStringLiteral("Scale between 0 and 8"));
        return;
    }
    m_scale = scale;
}

void TQXFloatEdit::KeyPress(QChar &key)
{
    const ushort c = key.unicode();
    // Digits and backspace (8) pass unchanged. A comma passes only once and only when the scale
    // allows decimals; a key set to a null QChar is dropped.
    if ((c >= '0' && c <= '9') || c == 8) {
        return;
    } else if (c == ',' && !text().contains(QLatin1Char(',')) && m_scale > 0) {
        return;
    } else if (c == '+' || c == '-') {
        // The sign goes to the front, replacing a sign already there.
        QString s = text();
        // Typing "-" into "+12" gives "-12". Typing "+" into "-12" gives "12", or "+12" when
        // ShowSign is set.
        if (s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('-')))
            s.remove(0, 1);
        if (c == '-' || ShowSign)
            s.prepend(key);
        key = QChar();
        setText(s);
        setCursorPosition(static_cast<int>(s.size()));
    } else if (c == 13) {
        key = QChar();
        if (EnterAsTab && window() != this)
            focusNextChild();
        else
            selectAll();
    } else {
        // Refused where it was typed: the text stays as it is.
        key = QChar();
    }
}

// Turns typed or displayed text into something QLocale can parse, by taking off the decoration of
// the current DisplayMode. With AttachString " kg", "12,5 kg" becomes "12,5" and then gets the
// locale's decimal point.
QString TQXFloatEdit::plainNumber(const QString &text) const
{
    const QLocale locale;
    QString t = text;
    switch (DisplayMode) {
    case dmCurrency:
    case dmThousand: {
        const QString currency = locale.currencySymbol();
        // The symbol may stand on either side: in front it is cut out, behind the number
        // everything from it onwards goes.
        const qsizetype at = currency.isEmpty() ? -1 : t.indexOf(currency);
        if (at == 0)
            t.remove(0, currency.size());
        else if (at > 0)
            t.truncate(at);
        break;
    }
    case dmPercent:
        if (const qsizetype at = t.indexOf(QLatin1Char('%')); at >= 0)
            t.truncate(at);
        break;
    case dmUserDefined:
        if (const qsizetype at = AttachString.isEmpty() ? -1 : t.indexOf(AttachString); at >= 0)
            t.truncate(at);
        break;
    case dmNumber:
        break;
    }
    const QString group = locale.groupSeparator();
    // Where the comma is the group separator it must stay, because a typed comma means decimals:
    // "1,5" has to become "1.5" and not "15".
    if (!group.isEmpty() && group != QStringLiteral(","))
        t.remove(group);
    t = t.trimmed();
    // Typing uses the comma as the decimal mark.
    t.replace(QLatin1Char(','), locale.decimalPoint());
    return t;
}

void TQXFloatEdit::Change()
{
    QString s = text();
    if (m_formatting) { // the display form of the value: nothing to repair or parse
        m_lastText = s;
        if (OnChange)
            OnChange(this);
        return;
    }
    if (s.startsWith(QLatin1Char(','))) {
        // ",5" becomes "0,5". setText raises textChanged and so runs Change again for the repaired
        // text, which is why this pass ends without parsing.
        s.prepend(QLatin1Char('0'));
        setText(s); // runs this step again
        setCursorPosition(static_cast<int>(s.size()));
        return;
    }
    if (s.startsWith(QLatin1Char('+')) && !ShowSign) {
        s.remove(0, 1);
        setText(s);
        setCursorPosition(static_cast<int>(s.size()));
        return;
    }
    const QString t = plainNumber(s);
    // Starts from the old value, so empty or unreadable text sets IsNull but leaves the last
    // number in Value.
    double value = m_value;
    if (t.isEmpty() || t == QStringLiteral("+") || t == QStringLiteral("-")) {
        m_isNull = true;
    } else {
        bool ok = false;
        const double parsed = QLocale().toDouble(t, &ok);
        m_isNull = !ok;
        if (ok)
            value = parsed;
    }
    if (!m_isNull && std::fabs(value * std::pow(10.0, m_scale)) > MaxScaled) {
        // Too large to be kept: the change that made it so is taken back.
        setText(m_lastText);
        return;
    }
    m_value = value;
    m_lastText = s;
    if (OnChange)
        OnChange(this);
}

QString TQXFloatEdit::FormatValue(double x)
{
    // Formatting also stores x as the current value, even when the null state makes the result
    // empty.
    m_value = x;
    if (m_isNull)
        return {};
    switch (DisplayMode) {
    case dmCurrency:
        // From 1e9 upwards the scientific form is used, without a currency symbol.
        return std::fabs(x) >= 1e9 ? fixedText(x, m_scale)
                                   : QLocale().toCurrencyString(x, QString(), m_scale);
    case dmNumber:
    case dmThousand:
        return fixedText(x, m_scale);
    case dmPercent:
        return fixedText(x, m_scale) + QStringLiteral(" %");
    case dmUserDefined:
        return fixedText(x, m_scale) + AttachString;
    }
    return {};
}

void TQXFloatEdit::UpdateText()
{
    const QString shown = FormatValue(m_value);
    // The text is rounded to the scale but the value is not: 1.239 at scale 2 shows two decimals
    // while m_value stays 1.239, because Change skips parsing under this flag.
    const QScopedValueRollback formatting(m_formatting, true);
    setText(shown);
}

void TQXFloatEdit::SetValue(double x)
{
    m_value = x;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // This text runs through Change like typed input and may be rounded or taken back there. The
    // null flag and the exact x are therefore set again afterwards, and before UpdateText, which
    // would show an empty text for a null value.
    setText(locale.toString(x, 'g', 15));
    m_isNull = false;
    m_value = x;
    UpdateText();
}

int TQXFloatEdit::GetScaledInteger() const
{
    // 12.34 at scale 2 gives 1234. Rounding to the nearest integer absorbs binary fractions just
    // below the whole number; a result outside the range of int gives 0.
    const double r = m_value * std::pow(10.0, m_scale);
    return std::fabs(r) < MaxScaled ? static_cast<int>(std::nearbyint(r)) : 0;
}

void TQXFloatEdit::SetIntegerValue(int n) { SetValue(n); }

void TQXFloatEdit::DoExit()
{
    TQXEdit::DoExit();
    const TExitDirection direction = ExitDirection();
    // The display form is in place before OnOK runs. Leaving in a direction other than back or
    // forward raises no OnOK.
    UpdateText();
    if (direction == TExitDirection::Back && OnOK)
        OnOK(this, true);
    if (direction == TExitDirection::Forward && OnOK)
        OnOK(this, false);
}
