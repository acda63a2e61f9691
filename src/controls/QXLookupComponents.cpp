/*
 * Implements edits with a drop-down list: a shared base, a lookup edit whose popup shows a dataset
 * in a grid, and a combo box with a plain item list. A typed key sets m_searchPending, the
 * following EditChange uses it up and SearchText completes the text from the entry found. The base
 * leaves Search, MoveSelection and GetSelectedText to the derived classes and handles popup,
 * colours and keys itself. m_changedByUser separates user input from text set by code, and leaving
 * the control uses it to decide on inserting, notifying or restoring.
 */
#include "controls/QXLookupComponents.h"

#include "controls/QXDataSetModel.h"
#include "db/QXDataSource.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Paints a grid column's text in one colour.
class ColumnColorDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor color;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call fills the option from the model first; the colour has to be set after it
        // or it would be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        option->palette.setColor(QPalette::Text, color);
    }
};

void setBackground(QWidget *widget, TColor color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, qxColor(color));
    widget->setPalette(p);
}

} // namespace

// Decides which keys may start or extend a search. The two punctuation ranges leave out just the
// apostrophe between them; 0xA7 is the section sign.
bool IsSearchChar(QChar c)
{
    const ushort u = c.unicode();
    if (c.isLetterOrNumber())
        return true;
    return u == ' ' || (u >= '!' && u <= '&') || (u >= '(' && u <= '/') || u == ':' || u == ';' || u == '?'
           || u == 0xA7;
}

// ------------------------------------------------------------ TQXComboButtonBox

TQXComboButtonBox::TQXComboButtonBox(QWidget *parent)
    : TQXButtonBox(parent)
    , m_popup(new QFrame(this, Qt::Popup | Qt::FramelessWindowHint))
    , m_currentLocateOptions(LocateOptions)
{
    // The popup is a child of this control, so Qt frees it. Its layout stays empty here, and each
    // derived class adds its own list widget to it.
    m_popup->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_popup->setLineWidth(1);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(0, 0, 0, 0);
    m_popup->hide();
}

TQXComboButtonBox::~TQXComboButtonBox() = default;

void TQXComboButtonBox::SetDropDownHeight(int height)
{
    // Height and count describe the same size and are kept in step. The division rounds down: a
    // height of 100 with items of 18 gives 5 rows. The lower limit of 1 prevents a division by
    // zero.
    m_dropDownHeight = height;
    m_dropDownCount = height / std::max(1, ItemHeight());
}

void TQXComboButtonBox::SetDropDownCount(int count)
{
    m_dropDownCount = count;
    m_dropDownHeight = count * ItemHeight();
}

void TQXComboButtonBox::SetItemHeight(int height)
{
    // The popup height stays and the row count follows from it.
    m_itemHeight = std::max(1, height);
    m_dropDownCount = m_dropDownHeight / m_itemHeight;
}

// The popup is a window of its own, so its widgets have to be counted as part of this control
// explicitly.
bool TQXComboButtonBox::ownsWidget(const QWidget *widget) const
{
    return TQXButtonBox::ownsWidget(widget)
           || (widget && (widget == m_popup || m_popup->isAncestorOf(widget)));
}

void TQXComboButtonBox::ButtonClick(QObject *Sender)
{
    TQXButtonBox::ButtonClick(Sender);
    // A click may arrive before the control has been entered. Taking the focus can run DoEnter, so
    // m_entered is tested again below; if it is still false, nothing opens.
    if (!m_entered && EditControl()->isEnabled() && EditControl()->isVisible())
        EditControl()->setFocus(Qt::MouseFocusReason);
    if (!m_entered)
        return;
    if (m_droppedDown)
        CloseUp(false);
    else
        DropDown();
}

void TQXComboButtonBox::CloseUp(bool Accept)
{
    // Read before the popup is hidden and the focus moves, because handlers run by those steps
    // could change the selection.
    const QString selected = Accept ? GetSelectedText() : QString();
    m_popup->hide();
    m_droppedDown = false;
    if (EditControl()->isEnabled() && EditControl()->isVisible())
        EditControl()->setFocus(Qt::PopupFocusReason);
    if (Accept) {
        // Marks the text as the user's choice, which DoExit of the lookup edit later checks for
        // OnValueChanged and MustFind.
        m_changedByUser = true;
        Edit.SetText(selected);
        EditControl()->selectAll();
    }
    setTextAreaColor(Color());
    if (OnCloseUp)
        OnCloseUp(this);
}

// Only raises the event; the derived classes call this first, so a handler can still fill or
// change the list before it is measured and shown.
void TQXComboButtonBox::DropDown()
{
    if (OnDropDown)
        OnDropDown(this);
}

void TQXComboButtonBox::DoEnter()
{
    TQXButtonBox::DoEnter();
    m_changedByUser = false;
    m_entered = true;
}

void TQXComboButtonBox::DoExit()
{
    TQXButtonBox::DoExit();
    setTextAreaColor(Color());
    m_entered = false;
    m_popup->hide();
    m_droppedDown = false;
}

void TQXComboButtonBox::SearchText(QString S, bool SetColour)
{
    // Typing "Ber" with "Berlin" in the list replaces the text by "Berlin" and hands both strings
    // to SelectCompletion. Without a match the text stays and gets the colour ColorOnNew. Text
    // shorter than MinSearch is neither searched nor coloured.
    if (!S.isEmpty() && S.size() >= MinSearch && Search(S)) {
        if (SetColour)
            setTextAreaColor(Color());
        Edit.SetText(GetSelectedText());
        SelectCompletion(S, Edit.Text());
    } else if (S.size() >= MinSearch && SetColour) {
        setTextAreaColor(ColorOnNew);
    }
    // EditKeyDown of the lookup edit may have narrowed the options for this one search, so the
    // configured ones return here.
    m_currentLocateOptions = LocateOptions;
}

void TQXComboButtonBox::CopySelected()
{
    Edit.SetText(GetSelectedText());
    EditControl()->selectAll();
}

void TQXComboButtonBox::PopupKeyDown(int key)
{
    if (key == Keys::VK_RETURN) {
        CopySelected();
        m_changedByUser = true;
        CloseUp(true);
    } else if (key == Keys::VK_ESCAPE) {
        // Escape only hides the popup: the text stays and OnCloseUp is not raised, unlike with
        // CloseUp(false).
        m_popup->hide();
        m_droppedDown = false;
    } else if (key == Keys::VK_DELETE) {
        DeleteItem();
    }
}

// Handles list keys pressed in the edit. Combinations with Ctrl are left to the edit itself.
void TQXComboButtonBox::DropDownKeys(int &key, Keys::ShiftState shift)
{
    if (shift & Keys::Shift::Ctrl)
        return;
    switch (key) {
    case Keys::VK_DOWN:
    case Keys::VK_UP:
    case Keys::VK_NEXT:
    case Keys::VK_PRIOR:
        // With DropDownOnArrow the first arrow opens the list without moving. Otherwise an arrow
        // moves one entry and a page key ten, each by a separate MoveSelection call.
        if (!m_popup->isVisible() && DropDownOnArrow) {
            DropDown();
        } else {
            const bool forward = key == Keys::VK_DOWN || key == Keys::VK_NEXT;
            const int steps = key == Keys::VK_NEXT || key == Keys::VK_PRIOR ? 10 : 1;
            for (int i = 0; i < steps; ++i)
                MoveSelection(forward);
        }
        // The text follows the selection at once, and key 0 marks the key as used. Return and
        // Escape leave key unchanged.
        CopySelected();
        key = 0;
        break;
    case Keys::VK_RETURN:
        if (m_popup->isVisible())
            CloseUp(true);
        break;
    case Keys::VK_ESCAPE:
        if (m_popup->isVisible())
            CloseUp(false);
        break;
    default:
        break;
    }
}

void TQXComboButtonBox::PositionPopup()
{
    const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    const int SW = screenRect.width();
    const int SH = screenRect.height();
    // All positions are worked out relative to the screen's corner, so that 0 and SW are its edges
    // even on a second monitor. On a screen starting at 1920, a control at 2020 has X = 100; the
    // last line adds the 1920 back.
    const QPoint origin = mapToGlobal(QPoint(0, 0)) - screenRect.topLeft();
    const int X = origin.x();
    const int Y = origin.y();
    const int W = width();
    const int H = height();
    QRect D(0, Y + H, effectiveDropDownWidth(), DropDownHeight());
    // Cuts the popup at the lower screen edge: with SH 1080, a top of 900 and a height of 300, 180
    // remain.
    auto clamp = [&] {
        if (SH - D.top() < D.height())
            D.setHeight(SH - D.top());
    };
    switch (DropDownAlign) {
    case galNone:
        D.moveLeft(X);
        D.setWidth(W);
        clamp();
        break;
    case galFit:
        // The remembered width only grows here, so the popup does not shrink between openings. The
        // popup lines up with the control's right edge and is pushed back to 0 if it would leave
        // the screen on the left.
        if (m_rememberedWidth == 0)
            m_rememberedWidth = D.width();
        if (W > m_rememberedWidth)
            m_rememberedWidth = W;
        D.setWidth(m_rememberedWidth);
        // Takes all the room down to the screen edge; for this alignment the lookup edit's fitGrid
        // afterwards shrinks the popup to its rows.
        D.setHeight(SH - D.top());
        D.moveLeft(X + W - D.width());
        clamp();
        if (D.left() < 0)
            D.moveLeft(0);
        break;
    case galLeft:
        // Right edges line up and the popup extends to the left; galRight is the mirror case, from
        // the control's left edge to the right.
        D.moveLeft(X + W - effectiveDropDownWidth());
        clamp();
        break;
    case galRight:
        D.moveLeft(X);
        clamp();
        break;
    case galBottom:
        D.setHeight(SH - D.top());
        D.setWidth(SW);
        D.moveLeft(0);
        break;
    case galTop:
        // D.top() is Y + H at this point, so the height becomes Y, the room above the control. It
        // has to be computed before moveTop changes D.top().
        D.setHeight(D.top() - H);
        D.setWidth(SW);
        D.moveTop(0);
        D.moveLeft(0);
        break;
    case galRightBottom:
        D.setHeight(SH - D.top());
        D.moveLeft(X);
        // Reaches from the control to the right screen edge. D.left() must already hold X, so the
        // move comes first.
        D.setWidth(SW - D.left());
        break;
    case galLeftBottom:
        D.setHeight(SH - D.top());
        D.moveLeft(0);
        // Starts at the screen edge and ends at the control's right edge, X + W.
        D.setWidth(X + W);
        break;
    case galRightTop:
        D.setHeight(D.top() - H);
        D.moveTop(0);
        D.moveLeft(X);
        D.setWidth(SW - D.left());
        break;
    case galLeftTop:
        D.setHeight(D.top() - H);
        D.moveTop(0);
        D.moveLeft(0);
        D.setWidth(X + W);
        break;
    }
    m_popup->setGeometry(D.translated(screenRect.topLeft()));
}

// ---------------------------------------------------------------- TQXLookupEdit

TQXLookupEdit::TQXLookupEdit(QWidget *parent)
    : TQXComboButtonBox(parent)
    , m_grid(new TQXLookupGrid(m_popup))
    , m_selectedDelegate(new ColumnColorDelegate(this))
{
    SetColor(clWhite);
    m_popup->layout()->addWidget(m_grid);
    m_popup->setFocusProxy(m_grid);
    // The grid holds the focus while the list is open, so its keys, deletions and clicks are led
    // back into this control through these callbacks.
    m_grid->OnPopupKeyDown = [this](int key) { PopupKeyDown(key); };
    m_grid->OnTypeAhead = [this](QChar key) { gridTypeAhead(key); };
    m_grid->OnDeleteRecord = [this] { deleteRecord(); };
    connect(m_grid, &QAbstractItemView::clicked, this, [this] { qxGuard([this] { CloseUp(true); }); });
}

TQXLookupEdit::~TQXLookupEdit()
{
    // The lambdas use members of this class. Left alone, the connections would last until the
    // QObject base is destroyed, when those members are already gone.
    for (const auto &c : std::as_const(m_link))
        disconnect(c);
}

bool TQXLookupEdit::DeleteEnable() const { return m_grid->DeleteEnable; }
void TQXLookupEdit::SetDeleteEnable(bool enable) { m_grid->DeleteEnable = enable; }

TQXDataSet *TQXLookupEdit::dataSet() const { return m_source ? m_source->DataSet() : nullptr; }

bool TQXLookupEdit::linkActive() const
{
    return m_source && m_source->Enabled() && dataSet() && dataSet()->Active();
}

TQXField *TQXLookupEdit::lookupFieldObject() const
{
    // Null when the link is inactive, no field is named or the dataset does not know the name, so
    // callers must test the result.
    return linkActive() && !LookupField.isEmpty() ? dataSet()->FindField(LookupField) : nullptr;
}

void TQXLookupEdit::SetLookupSource(TQXDataSource *source)
{
    if (source == m_source)
        return;
    for (const auto &c : std::as_const(m_link))
        disconnect(c);
    m_link.clear();
    // The grid lets go of the model before it is deleted.
    m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_source = source;
    if (source) {
        m_model = new QXDataSetModel(source, this);
        m_grid->setModel(m_model);
        // Has to follow setModel, because a view creates a new selection model each time it is
        // given a model.
        m_model->bindSelection(m_grid->selectionModel());
        // The model has connected to linkChanged in its constructor and so runs first: it already
        // shows the new dataset when relink is called. A model reset may bring other columns, so
        // the column layout is applied again after each one.
        m_link << connect(source, &TQXDataSource::linkChanged, this, [this] { relink(); })
               << connect(source, &QObject::destroyed, this, [this] { SetLookupSource(nullptr); })
               << connect(m_model, &QAbstractItemModel::modelReset, this, [this] { applyColumns(); });
    }
    relink();
}

void TQXLookupEdit::relink()
{
    TQXDataSet *ds = dataSet();
    // Done even when the dataset is the same as before, since connecting again would otherwise run
    // each handler twice.
    if (m_linkedDataSet)
        m_linkedDataSet->disconnect(this);
    m_linkedDataSet = ds;
    if (ds) {
        auto changed = [this] { qxGuard([this] { DataChange(); }); };
        connect(ds, &TQXDataSet::scrolled, this, changed);
        connect(ds, &TQXDataSet::reset, this, changed);
        connect(ds, &TQXDataSet::rowUpdated, this, changed);
        // Changes of other fields do not affect the text shown, so only the lookup field leads to
        // a refresh.
        connect(ds, &TQXDataSet::fieldChanged, this, [this, changed](TQXField *field) {
            if (field && field->FieldName().compare(LookupField, Qt::CaseInsensitive) == 0)
                changed();
        });
    }
    qxGuard([this] { DataChange(); });
}

void TQXLookupEdit::DataChange()
{
    // The text follows the dataset's record unless the user is inside the control and has changed
    // it; without that test a scroll would overwrite the typing.
    if (TrackLookup && !(m_entered && m_changedByUser) && Text() != GetSelectedText())
        Edit.SetText(GetSelectedText());
    if (m_entered && OnSourceChange)
        if (TQXField *field = lookupFieldObject())
            OnSourceChange(this, field->Value());
}

QString TQXLookupEdit::GetSelectedText() const
{
    TQXField *field = lookupFieldObject();
    // A record number below 0 means there is no current record, and the text is then empty.
    return field && dataSet()->RecNo() >= 0 ? field->AsString() : QString();
}

// Moves the dataset itself, so whatever else shows this dataset moves along.
void TQXLookupEdit::MoveSelection(bool forward)
{
    if (TQXDataSet *ds = dataSet(); ds && ds->Active()) {
        if (forward)
            ds->Next();
        else
            ds->Prior();
    }
}

bool TQXLookupEdit::Search(const QString &S)
{
    TQXDataSet *ds = dataSet();
    if (!ds || LookupField.isEmpty())
        return false;
    // A closed dataset is opened by the first search. PrepareSearch does not do so and simply
    // returns false.
    if (!ds->Active())
        ds->Open();
    if (!ds->FindField(LookupField))
        return false;
    return ds->Locate(LookupField, S, m_currentLocateOptions);
}

bool TQXLookupEdit::PrepareSearch()
{
    TQXDataSet *ds = dataSet();
    return ds && ds->Active() && ds->FindField(LookupField) && ds->PrepareLocate(LookupField, LocateOptions);
}

void TQXLookupEdit::EditKeyDown(int &key, Keys::ShiftState shift)
{
    TQXComboButtonBox::EditKeyDown(key, shift);
    // Function keys leave a pending search untouched.
    if (key >= Keys::VK_F1 && key <= Keys::VK_F12)
        return;
    if (key == Keys::VK_BACK || key == Keys::VK_DELETE) {
        m_searchPending = true;
        // After deleting, only a full match counts. With a partial match, removing the last letter
        // of "Berlin" would find "Berlin" again and put the letter back.
        m_currentLocateOptions = LocateOptions & ~loPartialKey;
    } else {
        m_searchPending = false;
    }
    DropDownKeys(key, shift);
}

void TQXLookupEdit::EditKeyPress(QChar &key)
{
    if (!m_popup->isVisible() && (key.unicode() == 13 || key.unicode() == 27))
        return;
    TQXComboButtonBox::EditKeyPress(key);
    // A space alone starts no search, but it keeps one that is already pending.
    m_searchPending = m_searchPending || (IsSearchChar(key) && key != QLatin1Char(' '));
}

void TQXLookupEdit::EditChange(QObject *Sender)
{
    TQXComboButtonBox::EditChange(Sender);
    // Text set by code arrives here without a pending key and so starts no search.
    if (!m_searchPending)
        return;
    if (m_editModeOn) {
        // In edit mode the text is meant as a new content for the current record; it is only
        // marked here and written when the control is left.
        m_modifiedInEditMode = true;
        return;
    }
    // Cleared before the search, because SearchText sets the text itself and that change must not
    // start another search.
    m_searchPending = false;
    m_changedByUser = true;
    SearchText(Edit.Text(), true);
}

void TQXLookupEdit::SetEditMode(bool On)
{
    m_editModeOn = On;
    setTextAreaColor(On ? ColorOnEdit : Color());
    // The hidden button also blocks the list: DropDown returns early while it is not visible.
    Button.SetVisible(!On);
}

void TQXLookupEdit::BuildColumns()
{
    // An entry reads "field;pixels": "Name;120" gives column Name with 120 pixels. Entries lacking
    // either part are skipped, while a width that is no number ends the build with an exception.
    if (!ColumnStrings.isEmpty()) {
        m_columns.clear();
        try {
            for (const QString &entry : std::as_const(ColumnStrings)) {
                if (entry.trimmed().isEmpty())
                    continue;
                const qsizetype semicolon = entry.indexOf(QLatin1Char(';'));
                const QString name = semicolon < 0 ? QString() : entry.left(semicolon);
                const QString width = semicolon < 0 ? QString() : entry.mid(semicolon + 1);
                if (name.isEmpty() || width.isEmpty())
                    continue;
                bool ok = false;
                const int pixels = width.trimmed().toInt(&ok);
                if (!ok)
                    throw std::runtime_error("Wrong Field Definition");
                m_columns.append({name, pixels, name.compare(LookupField, Qt::CaseInsensitive) == 0});
            }
        } catch (...) {
            applyColumns(); // the columns before the faulty entry stay
            throw;
        }
        applyColumns();
    } else if (lookupFieldObject()) {
        const int width = effectiveDropDownWidth();
        // Without definitions a single column for the lookup field is made. A drop-down width of
        // 200 gives a column of 175 and the entry "Name;200", and from then on ColumnStrings is no
        // longer empty, so DropDown does not build again.
        m_columns = {{LookupField, width - 25, true}};
        ColumnStrings.append(LookupField + QLatin1Char(';') + QString::number(width));
        applyColumns();
    }
}

void TQXLookupEdit::applyColumns()
{
    if (!m_model)
        return;
    QHeaderView *header = m_grid->horizontalHeader();
    // Hides everything and removes old delegates first, so that columns from an earlier layout do
    // not remain.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        m_grid->setColumnHidden(c, true);
        m_grid->setItemDelegateForColumn(c, nullptr);
    }
    int visual = 0;
    for (const Column &column : std::as_const(m_columns)) {
        for (int c = 0; c < m_model->columnCount(); ++c) {
            if (m_model->fieldAt(c)->FieldName().compare(column.field, Qt::CaseInsensitive) != 0)
                continue;
            m_grid->setColumnHidden(c, false);
            m_grid->setColumnWidth(c, column.width);
            // The counter rises only for fields that were found. With model columns A, B, C and
            // the definitions C and A, the grid shows C, then A; an unknown name leaves no gap.
            header->moveSection(header->visualIndex(c), visual++);
            if (column.selected)
                m_grid->setItemDelegateForColumn(c, m_selectedDelegate);
            break;
        }
    }
}

void TQXLookupEdit::showEvent(QShowEvent *e)
{
    TQXComboButtonBox::showEvent(e);
    // The rest runs once, at the first show rather than in the constructor, so colours, options
    // and column definitions set in between are taken into account.
    if (m_created)
        return;
    m_created = true;
    m_currentLocateOptions = LocateOptions;
    setBackground(m_grid, ColorGrid);
    // The cast holds because the constructor creates m_selectedDelegate as a ColumnColorDelegate.
    static_cast<ColumnColorDelegate *>(m_selectedDelegate)->color = qxColor(ColorSelectedFont);
    qxGuard([this] { BuildColumns(); });
}

void TQXLookupEdit::resizeEvent(QResizeEvent *e)
{
    TQXComboButtonBox::resizeEvent(e);
    m_grid->setFont(font());
}

void TQXLookupEdit::DropDown()
{
    TQXComboButtonBox::DropDown();
    if (!Button.Visible() || m_editModeOn)
        return;
    SetEditMode(false);
    // Puts the dataset on the record matching the text, opening it if needed. This comes before
    // the measuring below, which depends on the number of rows.
    Search(Edit.Text());
    if (ColumnStrings.isEmpty())
        BuildColumns();
    PositionPopup();
    fitGrid();
    // Lays out the grid in the new popup size before it is shown, so that the scrolling below
    // works with the final height.
    m_popup->layout()->activate();
    m_popup->show();
    m_droppedDown = true;
    if (m_model && dataSet() && dataSet()->RecNo() >= 0)
        m_grid->scrollTo(m_model->index(dataSet()->RecNo(), 0), QAbstractItemView::PositionAtCenter);
    m_grid->setFocus(Qt::PopupFocusReason);
    // Each opening starts a new type-ahead word.
    m_gridSearchBuffer.clear();
    EditControl()->selectAll();
}

void TQXLookupEdit::fitGrid()
{
    // The other alignments keep the rectangle PositionPopup gave them.
    if (DropDownAlign != galFit && DropDownAlign != galLeft && DropDownAlign != galRight)
        return;
    QRect D = m_popup->geometry();
    const int frames = 2 * m_popup->frameWidth() + 2 * m_grid->frameWidth();
    const int header = m_grid->horizontalHeader()->sizeHint().height();
    const int rowHeight = m_grid->verticalHeader()->defaultSectionSize();
    const int rows = m_model ? m_model->rowCount() : 0;
    const int clientHeight = D.height() - frames - header;
    // Computed in 64 bits, since many rows times their height could exceed the range of int.
    const qint64 rowsHeight = qint64(rows) * rowHeight;
    // Shrinks the popup to its rows plus 15 pixels. With a height of 300, frames of 4 and a header
    // of 20, 276 are left for rows; five rows of 20 need 100, so the height becomes 100 + 20 + 4 +
    // 15 = 139.
    if (rowsHeight < clientHeight - 15)
        D.setHeight(int(rowsHeight) + header + frames + 15);
    // Widen (at most five times ten pixels) while the columns need a
    // horizontal scroll bar.
    int columnsWidth = 0;
    for (int c = 0; m_model && c < m_model->columnCount(); ++c)
        if (!m_grid->isColumnHidden(c))
            columnsWidth += m_grid->columnWidth(c);
    const bool vertical = rowsHeight > D.height() - frames - header;
    const int scroll = vertical ? m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    bool widened = false;
    // With columns of 230, a width of 200, frames of 4 and no scroll bar, four steps lead to 240,
    // whose 236 inner pixels suffice. Moving left by the same ten pixels keeps the right edge in
    // place, except for galRight, which grows to the right.
    for (int i = 0; i < 5 && columnsWidth > D.width() - frames - scroll; ++i) {
        D.setWidth(D.width() + 10);
        if (D.left() > 10 && DropDownAlign != galRight)
            D.moveLeft(D.left() - 10);
        widened = true;
    }
    // Stored so that the next galFit opening starts with the widened size.
    if (widened)
        m_rememberedWidth = D.width();
    m_popup->setGeometry(D);
}

void TQXLookupEdit::gridTypeAhead(QChar key)
{
    if (!IsSearchChar(key))
        return;
    // Keys add up: "b" and then "e" look for "be". The search ignores case and accepts a partial
    // match whatever LocateOptions says, and a miss leaves the buffer as it is.
    m_gridSearchBuffer += key;
    if (TQXDataSet *ds = dataSet(); ds && ds->Active() && ds->FindField(LookupField))
        ds->Locate(LookupField, m_gridSearchBuffer, loCaseInsensitive | loPartialKey);
}

void TQXLookupEdit::deleteRecord()
{
    TQXDataSet *ds = dataSet();
    // A dataset without a delete statement offers no deletion, so the user is not even asked.
    if (!ds || !ds->Active() || ds->IsEmpty() || ds->DeleteSQL().trimmed().isEmpty())
        return;
    // A record is never deleted without the user's word, whatever the grid
    // options say.
    if (showMessage(MsgKind::Confirmation, QStringLiteral("Datensatz löschen?"), MsgButtons::OKCancel)
        != MsgResult::OK)
        return;
    ds->Delete();
}

void TQXLookupEdit::DoEnter()
{
    TQXComboButtonBox::DoEnter();
    m_modifiedInEditMode = false;
}

void TQXLookupEdit::DoExit()
{
    setTextAreaColor(Color());
    // Must run before SetEditMode(false) below, which clears the flag tested here.
    if (m_modifiedInEditMode && m_editModeOn) {
        UpdateLookupRecord();
    } else if (m_changedByUser && AutoInsert) {
        // Only text that is not empty and differs from the current record is inserted; blanks at
        // either end do not count as a difference.
        const QString text = Text().trimmed();
        if (text != GetSelectedText().trimmed() && !text.isEmpty())
            InsertLookupRecord();
    }
    m_entered = false;
    m_searchPending = false;
    SetEditMode(false);
    // Raised after any insert or update but before the restore below, so the handler still sees
    // the text as typed.
    if (m_changedByUser && OnValueChanged)
        OnValueChanged(this);
    // Puts back the current record's text when the user changed the text under MustFind, or when a
    // required field was left empty.
    if ((m_changedByUser && MustFind && !Text().isEmpty()) || (Required && Text().isEmpty()))
        RestoreText();
    TQXComboButtonBox::DoExit();
}

bool TQXLookupEdit::ShowsCurrentRecord() const
{
    return Text().trimmed().compare(GetSelectedText().trimmed(), Qt::CaseInsensitive) == 0;
}

void TQXLookupEdit::FollowCurrentRecord()
{
    // With the flag cleared, DataChange may again overwrite the text when the dataset moves.
    m_changedByUser = false;
    m_searchPending = false;
    RestoreText();
}

void TQXLookupEdit::RestoreText()
{
    // Without a dataset there is nothing to restore from; the text stays and only the colour is
    // reset.
    if (dataSet())
        Edit.SetText(GetSelectedText());
    setTextAreaColor(Color());
}

void TQXLookupEdit::InsertLookupRecord() { writeLookupRecord(true); }

void TQXLookupEdit::UpdateLookupRecord() { writeLookupRecord(false); }

void TQXLookupEdit::writeLookupRecord(bool insert)
{
    if (!linkActive())
        return;
    TQXDataSet *ds = dataSet();
    const QString text = Text();
    // A dataset already in edit or insert state is used as it is, so values pending there are
    // posted together with this one.
    if (ds->State() != dsEdit && ds->State() != dsInsert) {
        if (insert)
            ds->Insert();
        else
            ds->Edit();
    }
    ds->FieldByName(LookupField)->SetAsString(text);
    // Raised for updates as well as inserts, and before Post, so the handler can still fill
    // further fields of the record.
    if (AfterInsert)
        AfterInsert(ds);
    ds->Post();
}

// ------------------------------------------------------------------ TQXComboBox

TQXComboBox::TQXComboBox(QWidget *parent)
    : TQXComboButtonBox(parent)
    , m_list(new TQXCustomListBox(m_popup))
    , m_listItemHeight(m_list->fontMetrics().height() + 3)
{
    SetColor(clWhite);
    m_popup->layout()->addWidget(m_list);
    m_popup->setFocusProxy(m_list);
    m_list->OnPopupKeyDown = [this](int key) { PopupKeyDown(key); };
    m_list->OnTypeAhead = [this](QChar key) { listTypeAhead(key); };
    m_list->OnItemClick = [this] { CloseUp(true); };
    TQXComboButtonBox::SetItemHeight(m_listItemHeight);
}

QStringList TQXComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < m_list->count(); ++i)
        items << m_list->item(i)->text();
    return items;
}

void TQXComboBox::SetItems(const QStringList &items)
{
    m_list->clear();
    m_list->addItems(items);
    // Fresh items carry no height of their own, so it has to be set after every filling.
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(-1, m_listItemHeight));
}

int TQXComboBox::ItemHeight() const { return m_listItemHeight; }

void TQXComboBox::SetItemHeight(int height)
{
    m_listItemHeight = std::max(1, height);
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(-1, m_listItemHeight));
    TQXComboButtonBox::SetItemHeight(height);
}

int TQXComboBox::ItemIndex() const { return m_list->currentRow(); }
void TQXComboBox::SetItemIndex(int index) { m_list->setCurrentRow(index); }

int TQXComboBox::ItemIndexOfText() const
{
    const QString text = Text();
    // The current row is preferred when its text matches exactly; with duplicate entries the
    // selection then does not jump to the first of them.
    if (ItemIndex() >= 0 && m_list->item(ItemIndex())->text() == text)
        return ItemIndex();
    const Qt::CaseSensitivity cs =
        LocateOptions & loCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->text().compare(text, cs) == 0)
            return i;
    return -1;
}

void TQXComboBox::MoveSelection(bool forward)
{
    if (forward)
        m_list->SelectNext();
    else
        m_list->SelectPrior();
}

bool TQXComboBox::Search(const QString &S)
{
    const Qt::CaseSensitivity cs =
        LocateOptions & loCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < m_list->count(); ++i) {
        // Takes the first item from the top that begins with S. An empty S would match the first
        // item, which SearchText prevents by testing for empty text.
        if (m_list->item(i)->text().startsWith(S, cs)) {
            m_list->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

QString TQXComboBox::GetSelectedText() const { return m_list->SelectedText(); }

void TQXComboBox::EditKeyDown(int &key, Keys::ShiftState shift)
{
    TQXComboButtonBox::EditKeyDown(key, shift);
    if (key >= Keys::VK_F1 && key <= Keys::VK_F12)
        return;
    // Backspace and Delete set no search here, so a shortened text stays as the user left it and
    // is not completed again.
    m_searchPending = false;
    DropDownKeys(key, shift);
}

void TQXComboBox::EditKeyPress(QChar &key)
{
    TQXComboButtonBox::EditKeyPress(key);
    m_searchPending = m_searchPending || (IsSearchChar(key) && key != QLatin1Char(' '));
}

void TQXComboBox::EditChange(QObject *Sender)
{
    TQXComboButtonBox::EditChange(Sender);
    if (!m_searchPending)
        return;
    m_searchPending = false;
    m_changedByUser = true;
    SearchText(Edit.Text(), true);
}

void TQXComboBox::DropDown()
{
    TQXComboButtonBox::DropDown();
    if (!Button.Visible())
        return;
    PositionPopup();
    QRect D = m_popup->geometry();
    // The list fits its rows, measured as the list draws them.
    const int rowHeight = m_list->count() > 0 ? std::max(1, m_list->sizeHintForRow(0)) : m_listItemHeight;
    // Leaves room for one row more than there are: five rows of 20 in a popup of 200 give 6 * 20 +
    // 2 = 122 with a frame of one pixel.
    if (m_list->count() * rowHeight < D.height())
        D.setHeight((m_list->count() + 1) * rowHeight + 2 * m_popup->frameWidth());
    m_popup->setGeometry(D);
    m_popup->show();
    m_droppedDown = true;
    if (m_list->currentRow() >= 0)
        m_list->scrollToItem(m_list->currentItem());
    m_list->setFocus(Qt::PopupFocusReason);
    m_listSearchBuffer.clear();
    EditControl()->selectAll();
}

void TQXComboBox::listTypeAhead(QChar key)
{
    if (!IsSearchChar(key))
        return;
    m_listSearchBuffer += key;
    Search(m_listSearchBuffer);
}

void TQXComboBox::DeleteItem()
{
    const int index = m_list->currentRow();
    if (!DeleteEnable || index < 0)
        return;
    // The handler runs before the removal, while index and text still belong to the item.
    if (OnGridKeyDelete)
        OnGridKeyDelete(this, index, m_list->item(index)->text());
    // takeItem gives up the list's ownership of the item, so it must be deleted here. The item
    // that moves up into its place is then selected; after removing the last one no row is set.
    delete m_list->takeItem(index);
    if (index < m_list->count())
        m_list->setCurrentRow(index);
}

void TQXComboBox::DoExit()
{
    TQXComboButtonBox::DoExit();
    // A text that matches no item is replaced by the selected item's text. Without a selected row,
    // SelectItem gets -1 and leaves the text alone.
    if (MustFind && ItemIndexOfText() == -1)
        SelectItem(m_list->currentRow());
}

void TQXComboBox::SelectItem(int index)
{
    if (index < 0 || index >= m_list->count())
        return;
    m_list->setCurrentRow(index);
    Edit.SetText(m_list->item(index)->text());
}

void TQXComboBox::showEvent(QShowEvent *e)
{
    TQXComboButtonBox::showEvent(e);
    if (m_list->font() != font()) { // the list's rows follow the control's font
        m_list->setFont(font());
        // Row heights were taken from the earlier font, so they are computed again from the new
        // one.
        SetItemHeight(m_list->fontMetrics().height() + 3);
    }
    setBackground(m_list, ColorGrid);
    QPalette p = m_list->palette();
    p.setColor(QPalette::Text, qxColor(ColorSelectedFont));
    m_list->setPalette(p);
}
