#include "ui/WelinorUnit1.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>
#include <vector>

#include "editor/commands.h"
#include "editor/text_limit.h"
#include "storage/code_page.h"
#include "ui/Unit1.h"
#include "ui/access_keys.h"
#include "ui/app_title.h"
#include "ui/icons.h"
#include "ui/window_place.h"
#include "ui_WelinorUnit1.h"

TFormularz* Formularz = nullptr;

namespace {

using welinor::LineBreakLength;
using welinor::TextAreaLimit;

// How a lone CR or LF of a line shows: the text area would take either for a line break.
constexpr char16_t CarriageReturnSymbol = u'\u240D';
constexpr char16_t LineFeedSymbol = u'\u240A';

QString CrLfSymbols() { return QString(QChar(CarriageReturnSymbol)) + QChar(LineFeedSymbol); }

bool IsHeld(char16_t c) {
  return c == CarriageReturnSymbol || c == LineFeedSymbol ||
         (c != 0 && welinor::UnicodeToWindows1250(c).has_value());
}

// The longest start of `text` that fits into `room` characters, "\n" counting two.
QString CutToRoom(QStringView text, std::size_t room) {
  std::size_t cost = 0;
  qsizetype length = 0;
  for (; length < text.size(); ++length) {
    const std::size_t next = text[length] == u'\n' ? LineBreakLength : 1;
    if (cost + next > room) break;
    cost += next;
  }
  return text.first(length).toString();
}

// Whether the text area would take the key's text as typed text (the same test
// Qt's text controls apply before inserting it).
bool IsTyping(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return false;
  const QChar first = text.front();
  if (first.category() == QChar::Other_Format) return true;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier)) {
    return false;
  }
  return first.isPrint() || first.category() == QChar::Other_PrivateUse ||
         (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// A line's bytes as the text area shows them; only CR LF breaks the line.
QString ShownLine(const std::string& line) {
  QString shown;
  shown.reserve(static_cast<qsizetype>(line.size()));
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(line[i]);
    if (byte == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
      shown += u'\n';
      ++i;
    } else if (byte == '\r') {
      shown += CarriageReturnSymbol;
    } else if (byte == '\n') {
      shown += LineFeedSymbol;
    } else if (byte == 0) {
      shown += u'?';
    } else {
      shown += QChar(welinor::Windows1250ToUnicode(byte));
    }
  }
  return shown;
}

std::string LineBytes(const QString& shown) {
  std::string line;
  line.reserve(static_cast<std::size_t>(shown.size()));
  for (const QChar c : shown) {
    if (c == CarriageReturnSymbol) {
      line += '\r';
    } else if (c == LineFeedSymbol) {
      line += '\n';
    } else {
      const auto byte = welinor::UnicodeToWindows1250(c.unicode());
      line += byte ? static_cast<char>(*byte) : '?';
    }
  }
  return line;
}

QString FromWindows1250(const std::string& bytes) {
  return QString::fromStdU16String(welinor::DecodeWindows1250(bytes));
}

// Qt's own file dialog stores its history, last folder and layout in the user's
// "QtProject" settings and reads them back when it is made. The program keeps no
// settings and restores nothing, so those settings go where nothing can be read or
// written: a folder beneath a file. (On Windows they live in the registry, which
// this cannot redirect; there the dialogs are never destroyed, see ~TFormularz.)
void KeepFileDialogsFromSettings() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    }
  }
}

QFileDialog* NewFileDialog(QWidget* parent, const QString& name, QFileDialog::AcceptMode mode) {
  KeepFileDialogsFromSettings();
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(name);
  // Qt's own dialog: the same on every desktop, and it adds nothing to the desktop's recent files.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  // Open takes a name that does not exist too; the command reports it.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("Pliki elementowe (*.dat)"));
  dialog->setDefaultSuffix(QStringLiteral("dat"));
  dialog->setDirectory(QDir::currentPath());
  return dialog;
}

// The name field's completer shows its list again whenever the folder it waits for has
// been read, even after the dialog has closed; the list would then sit over the main
// window and take the next key. Unbound from the field while the dialog is hidden, it
// has nowhere to show; the field binds it again when it takes the focus.
void ReleaseCompleters(QFileDialog& dialog) {
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    if (QCompleter* completer = field->completer()) {
      completer->popup()->hide();
      completer->setWidget(nullptr);
    }
  }
}

void BindCompleters(QFileDialog& dialog) {
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
    if (QCompleter* completer = field->completer()) completer->setWidget(field);
  }
}

// Without a window manager nobody gives the keyboard back to the window a dialog was
// over once the dialog has gone, and the next key would go nowhere.
void ReturnKeyboard(QWidget* owner) {
  if (owner != nullptr && owner->isVisible()) owner->activateWindow();
}

// Until a path has been chosen in it, each use starts as the first one did, whatever a
// cancelled use typed or where it went.
std::optional<std::string> RunFileDialog(QFileDialog& dialog, QString& lastPath,
                                         const QString& firstName) {
  if (lastPath.isEmpty()) {
    dialog.setDirectory(QDir::currentPath());
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      name->setText(firstName);
    }
  } else {
    dialog.selectFile(lastPath);
  }
  BindCompleters(dialog);
  const int result = dialog.exec();
  ReleaseCompleters(dialog);
  ReturnKeyboard(dialog.parentWidget());
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  lastPath = chosen.front();
  return QDir::toNativeSeparators(lastPath).toStdString();
}

// Files dragged from a file manager (or copied there) come as their addresses, with the
// addresses as text beside them; a file is no text to insert, and taking the drop as a
// move could make the file manager delete the file.
bool NamesFiles(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// Keeps the changes made meanwhile out of the undo history, which it empties.
class UndoPaused {
 public:
  explicit UndoPaused(QTextDocument& document) : document_(document) {
    document_.setUndoRedoEnabled(false);
  }
  UndoPaused(const UndoPaused&) = delete;
  UndoPaused& operator=(const UndoPaused&) = delete;
  ~UndoPaused() { document_.setUndoRedoEnabled(true); }

 private:
  QTextDocument& document_;
};

// Gives each caption among `actions` its access key; separators take none.
void AssignAccessKeys(const QList<QAction*>& actions) {
  std::vector<std::string> captions;
  captions.reserve(static_cast<std::size_t>(actions.size()));
  for (const QAction* action : actions) {
    captions.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
  }
  const std::vector<std::string> keyed = welinor::WithAccessKeys(captions);
  for (qsizetype i = 0; i < actions.size(); ++i) {
    if (!actions[i]->isSeparator()) {
      actions[i]->setText(QString::fromStdString(keyed[static_cast<std::size_t>(i)]));
    }
  }
}

// The key field keeps the design's 33 pixels, into which Windows fits four digits; styles
// with a wider frame or more padding would scroll the start of a key out of sight. The
// field keeps the text margins its style gives it as far as the widest key of four
// characters leaves room, and takes back into its frame what that key still lacks.
void FitKeyText(QLineEdit& field) {
  const QMargins styled = field.textMargins();
  QStyleOptionFrame option;
  option.initFrom(&field);
  option.rect = field.rect();
  option.lineWidth = field.hasFrame()
                         ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field)
                         : 0;
  option.state |= QStyle::State_Sunken;
  const QRect contents =
      field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
  // The widest key of four characters: the widest of "-" and "1" to "9", then the widest
  // digit three times (digits do not kern).
  const QFontMetrics metrics(field.font());
  const auto wider = [&metrics](QChar a, QChar b) {
    return metrics.horizontalAdvance(b) > metrics.horizontalAdvance(a) ? b : a;
  };
  QChar digit = u'0';
  for (char16_t c = u'1'; c <= u'9'; ++c) digit = wider(digit, c);
  const QChar first = wider(digit == u'0' ? QChar(u'1') : digit, u'-');
  const int widest = std::max(metrics.horizontalAdvance(QString(first) + QString(3, digit)),
                              metrics.horizontalAdvance(QStringLiteral("-999")));
  // QLineEdit keeps 2 pixels each side inside its contents and 1 more for the cursor.
  const int spare = contents.width() - (widest + 1 + 2 * 2);
  int left = std::max(styled.left(), 0);
  int right = std::max(styled.right(), 0);
  if (spare < 0) {
    left = spare / 2;
    right = spare - left;
  } else if (left + right > spare) {
    left = std::min(left, spare / 2);
    right = std::min(right, spare - left);
  }
  field.setTextMargins(left, styled.top(), right, styled.bottom());
}

// Fits the key field's text again when its style has polished it (which happens when it is
// first shown) and whenever its style or font changes.
class KeyFieldFitter : public QObject {
 public:
  explicit KeyFieldFitter(QLineEdit& field) : QObject(&field), field_(field) {
    field.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &field_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::FontChange)) {
      FitKeyText(field_);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QLineEdit& field_;
};

}  // namespace

// LimitedTextEdit

LimitedTextEdit::LimitedTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { HoldChange(position, removed, added); });
}

void LimitedTextEdit::HoldChange(int position, int removed, int added) {
  if (holding_ || added <= 0) return;
  QTextDocument& text = *document();
  QTextCursor cursor(&text);
  const int end = std::min(position + added, text.characterCount() - 1);
  if (end <= position) return;
  cursor.setPosition(position);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  // selectedText() shows each block break as U+2029, which Admitted() makes "\n".
  const QString incoming = cursor.selectedText();
  const QString admitted = Admitted(incoming);
  const bool filtered = admitted != QString(incoming).replace(QChar::ParagraphSeparator, u'\n');
  if (!filtered && Used() <= TextAreaLimit) return;

  holding_ = true;
  if (text.isUndoRedoEnabled() && text.isUndoAvailable()) {
    // Qt's step is taken back whole and what may enter goes in as a step of its own,
    // so undo and redo only ever reach states the area may hold.
    text.undo();
    text.clearUndoRedoStacks(QTextDocument::RedoStack);
    cursor.setPosition(position);
    cursor.setPosition(std::min(position + removed, text.characterCount() - 1),
                       QTextCursor::KeepAnchor);
  }
  // What came in gives way, from its end: what was there before stays.
  const QString fitting = CutToRoom(admitted, RoomFor(cursor));
  if (fitting.isEmpty()) {
    cursor.removeSelectedText();
  } else {
    cursor.insertText(fitting);
  }
  holding_ = false;
}

std::size_t LimitedTextEdit::Used() const {
  // characterCount() holds the text and one separator per block, the last one included.
  const QTextDocument* text = document();
  return static_cast<std::size_t>(text->characterCount() + text->blockCount() - 2);
}

bool LimitedTextEdit::EndsWithBreak() const { return document()->lastBlock().length() == 1; }

std::size_t LimitedTextEdit::RoomFor(const QTextCursor& cursor) const {
  std::size_t used = Used();
  if (cursor.hasSelection()) {
    const QTextDocument* text = document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const int breaks = text->findBlock(end).blockNumber() - text->findBlock(start).blockNumber();
    used -= static_cast<std::size_t>(end - start + breaks);
  }
  return used < TextAreaLimit ? TextAreaLimit - used : 0;
}

void LimitedTextEdit::InsertWithinLimit(QTextCursor& cursor, QStringView text) {
  const QString fitting = CutToRoom(text, RoomFor(cursor));
  if (!fitting.isEmpty()) cursor.insertText(fitting);
}

QString LimitedTextEdit::Admitted(QStringView text) {
  QString admitted;
  admitted.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool last = i + 1 == text.size();
    if (c == u'\r') {
      if (!last && text[i + 1] == u'\n') ++i;  // CR LF is one break
      admitted += u'\n';
    } else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
      admitted += u'\n';
    } else if (c.isHighSurrogate() && !last && text[i + 1].isLowSurrogate()) {
      ++i;  // one character outside the code page, one "?"
      admitted += u'?';
    } else {
      admitted += IsHeld(c.unicode()) ? c : QChar(u'?');
    }
  }
  return admitted;
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
  // Enter with or without Shift starts a new line: a line has no other kind of break.
  if (event->matches(QKeySequence::InsertParagraphSeparator) ||
      event->matches(QKeySequence::InsertLineSeparator)) {
    QTextCursor cursor = textCursor();
    InsertWithinLimit(cursor, u"\n");
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
    return;
  }
  if (!IsTyping(*event)) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  const QString typed = CutToRoom(Admitted(event->text()), RoomFor(textCursor()));
  if (typed == event->text()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  if (typed.isEmpty()) return;
  QKeyEvent admitted(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                     event->nativeVirtualKey(), event->nativeModifiers(), typed,
                     event->isAutoRepeat(), static_cast<quint16>(event->count()));
  QPlainTextEdit::keyPressEvent(&admitted);
}

void LimitedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  const QString admitted = CutToRoom(Admitted(commit), RoomFor(textCursor()));
  if (admitted == commit) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent edited(event->preeditString(), event->attributes());
  edited.setCommitString(admitted, event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&edited);
  event->setAccepted(edited.isAccepted());
}

bool LimitedTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source != nullptr && source->hasText() && !NamesFiles(*source);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
  // Paste and drop both come here, the selection (if any) still in place.
  if (source == nullptr || !source->hasText() || NamesFiles(*source)) return;
  const QString fitting = CutToRoom(Admitted(source->text()), RoomFor(textCursor()));
  if (fitting.isEmpty()) return;
  QMimeData admitted;
  admitted.setText(fitting);
  QPlainTextEdit::insertFromMimeData(&admitted);
}

QMimeData* LimitedTextEdit::createMimeDataFromSelection() const {
  // selectedText() keeps every character as it is; the default copy would turn a
  // no-break space into a plain one.
  QString text = textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

// TFormularz

QList<QIcon> Ikony() {
  QList<QIcon> images;
  for (const char* image : {"document-new", "document-open", "document-save"}) {
    images << QIcon::fromTheme(QLatin1String(image), WelinorIcon(image));
  }
  return images;
}

TFormularz::TFormularz(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormularz>()) {
  ui_->setupUi(this);

  // The fonts are asked for by name; the hints pick the nearest faces where they are missing.
  QFont windowFont = font();
  windowFont.setStyleHint(QFont::SansSerif);
  setFont(windowFont);
  QFont editorFont = ui_->Edytor->font();
  editorFont.setStyleHint(QFont::TypeWriter);
  ui_->Edytor->setFont(editorFont);

  // The window is as big as its parts, as the design has them.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // The first frame shows the program's own images; the theme's look-up (reading its
  // index, some milliseconds) and the window icon's every size wait until it is up.
  const std::pair<QAction*, const char*> buttons[] = {{ui_->Nowy1, "document-new"},
                                                      {ui_->Otwrz1, "document-open"},
                                                      {ui_->Zapisz1, "document-save"}};
  for (const auto& [action, image] : buttons) action->setIcon(WelinorIcon(image));
  AfterFirstFrame(*this, [this, buttons] {
    const QList<QIcon> images = Ikony();
    for (qsizetype i = 0; i < images.size(); ++i) buttons[i].first->setIcon(images[i]);
    setWindowIcon(WelinorIcon("welinor"));
#ifdef __GLIBC__
    // Reading the theme's index leaves most of a megabyte of freed heap behind; the
    // system gets it back rather than the process keeping it for the rest of the run.
    malloc_trim(0);
#endif
  });
  ui_->ToolBar1->widgetForAction(ui_->Nowy1)->setObjectName(QStringLiteral("MenuNowy"));
  ui_->ToolBar1->widgetForAction(ui_->Otwrz1)->setObjectName(QStringLiteral("MenuOtworz"));
  ui_->ToolBar1->widgetForAction(ui_->Zapisz1)->setObjectName(QStringLiteral("MenuZapisz"));

  FitKeyText(*ui_->Klucz);
  new KeyFieldFitter(*ui_->Klucz);

  // The status bar's two panels side by side from its left edge, as designed,
  // rather than after the spacing Qt puts around status bar items.
  auto* panels = new QWidget(ui_->PasekStanu);
  panels->setObjectName(QStringLiteral("PasekStanuPanele"));
  auto* row = new QHBoxLayout(panels);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  fileNamePanel_ = new QLabel(panels);
  fileNamePanel_->setObjectName(QStringLiteral("PasekStanuPanel0"));
  fileNamePanel_->setFixedWidth(550);
  auto* fixedPanel = new QLabel(QStringLiteral("Welinor 1.2"), panels);
  fixedPanel->setObjectName(QStringLiteral("PasekStanuPanel1"));
  fixedPanel->setFixedWidth(100);
  for (QLabel* panel : {fileNamePanel_, fixedPanel}) {
    panel->setTextFormat(Qt::PlainText);  // a file name is never markup
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    row->addWidget(panel);
  }
  panels->setGeometry(QRect(QPoint(0, 0), ui_->PasekStanu->maximumSize()));

  // The label sizes itself to its text, as the design's does: a wider stand-in
  // font widens it, though never into the key field.
  QLabel* label = ui_->KluczLAbel;
  const int room = ui_->Klucz->x() - label->x() - 3;
  label->resize(std::max(label->width(), std::min(label->sizeHint().width(), room)),
                label->height());

  AssignAccessKeys(ui_->Menu->actions());
  AssignAccessKeys(ui_->Plik1->actions());
  AssignAccessKeys(ui_->Help1->actions());

  connect(ui_->Nowy1, &QAction::triggered, this, &TFormularz::Nowy1Click);
  connect(ui_->Otwrz1, &QAction::triggered, this, &TFormularz::Otwrz1Click);
  connect(ui_->Zapisz1, &QAction::triggered, this, &TFormularz::Zapisz1Click);
  connect(ui_->Zamknij1, &QAction::triggered, this, &TFormularz::Zamknij1Click);
  connect(ui_->Oprogramie1, &QAction::triggered, this, &TFormularz::Oprogramie1Click);

  ui_->Edytor->setFocus();

  // Sized by its parts now rather than when shown: see KeepAtDesignedPlace.
  layout()->activate();
  KeepAtDesignedPlace(*this, QPoint(287, 195));
}

TFormularz::~TFormularz() {
#ifdef Q_OS_WIN
  // A file dialog writes its history to the registry when it is destroyed; the
  // program keeps no settings, so the dialogs are left to the end of the process.
  for (QFileDialog* dialog : {open_, save_}) {
    if (dialog != nullptr) dialog->setParent(nullptr);
  }
#endif
}

void TFormularz::SetAboutWindow(TInfo* info) { info_ = info; }

// The CR and LF symbols side by side are stored as CR LF, a line break: an edit can
// put them so (joining a line ending in CR to one starting with LF), and they then end
// a line for Save too, so the file reads back as it was saved and no element moves.
bool TFormularz::HoldsCrLfSymbols() const {
  return ui_->Edytor->document()->toRawText().contains(CrLfSymbols());
}

QStringList TFormularz::StoredLines() const {
  const QTextDocument& text = *ui_->Edytor->document();
  QStringList lines;
  for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
    if (block == text.lastBlock() && ui_->Edytor->EndsWithBreak()) break;
    lines += block.text().split(CrLfSymbols());
  }
  return lines;
}

std::size_t TFormularz::BlockLineCount() const {
  const QTextDocument* text = ui_->Edytor->document();
  return static_cast<std::size_t>(text->blockCount()) - (ui_->Edytor->EndsWithBreak() ? 1 : 0);
}

std::size_t TFormularz::LineCount() const {
  if (HoldsCrLfSymbols()) return static_cast<std::size_t>(StoredLines().size());
  return BlockLineCount();
}

std::string TFormularz::GetLine(std::size_t index) const {
  // Read from the blocks themselves: toPlainText() would turn a no-break space into a space.
  if (HoldsCrLfSymbols()) {
    const QStringList lines = StoredLines();
    return index < static_cast<std::size_t>(lines.size())
               ? LineBytes(lines[static_cast<qsizetype>(index)])
               : std::string();
  }
  if (index >= BlockLineCount()) return {};
  return LineBytes(ui_->Edytor->document()->findBlockByNumber(static_cast<int>(index)).text());
}

void TFormularz::InsertLine(std::size_t index, const std::string& text) {
  LimitedTextEdit& edytor = *ui_->Edytor;
  // Lines put in by a command are no edit to undo line by line; the history starts after them.
  const UndoPaused paused(*edytor.document());
  const QString shown = ShownLine(text);
  QTextCursor cursor(edytor.document());
  cursor.beginEditBlock();
  if (index < LineCount()) {
    // Before line `index`: the text, cut if need be, and the break that keeps it a line of its own.
    cursor.setPosition(edytor.document()->findBlockByNumber(static_cast<int>(index)).position());
    const std::size_t used = edytor.Used();
    if (welinor::LineBreakFits(used)) {
      cursor.insertText(CutToRoom(shown, TextAreaLimit - used - LineBreakLength) + u'\n');
    }
  } else {
    // At the end, closed by a break where there is room for it, as a list of lines is.
    cursor.movePosition(QTextCursor::End);
    if (!edytor.EndsWithBreak()) edytor.InsertWithinLimit(cursor, u"\n");
    if (edytor.EndsWithBreak()) {
      edytor.InsertWithinLimit(cursor, shown);
      edytor.InsertWithinLimit(cursor, u"\n");
    }
  }
  cursor.endEditBlock();
}

void TFormularz::ClearText() {
  const UndoPaused paused(*ui_->Edytor->document());
  ui_->Edytor->clear();
}

bool TFormularz::FitsWhole(const std::string& text) const {
  return welinor::FitsWhole(ui_->Edytor->Used(), ui_->Edytor->EndsWithBreak(), text);
}

std::string TFormularz::KeyText() const {
  return welinor::EncodeWindows1250(ui_->Klucz->text().toStdU16String());
}

void TFormularz::SetFileNameStatus(const std::string& text) {
  fileNamePanel_->setText(QString::fromStdString(text));
}

std::optional<std::string> TFormularz::ChooseFileToOpen() {
  if (open_ == nullptr)
    open_ = NewFileDialog(this, QStringLiteral("Open"), QFileDialog::AcceptOpen);
  return RunFileDialog(*open_, openPath_, QString());
}

std::optional<std::string> TFormularz::ChooseFileToSave() {
  if (save_ == nullptr)
    save_ = NewFileDialog(this, QStringLiteral("Save"), QFileDialog::AcceptSave);
  return RunFileDialog(*save_, savePath_, QStringLiteral("Plik"));
}

void TFormularz::ShowAbout() {
  if (info_ == nullptr) info_ = new TInfo(this);
  info_->exec();
  ReturnKeyboard(this);
}

void TFormularz::CloseMainWindow() { close(); }

void TFormularz::ShowError(const std::string& message) {
  // Owned by the application, not by the window, as the error box of an event loop is.
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), FromWindows1250(message),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  ReturnKeyboard(this);
}

void TFormularz::Nowy1Click() { welinor::RunCommand(*this, &welinor::Nowy1Click); }
void TFormularz::Otwrz1Click() { welinor::RunCommand(*this, &welinor::Otwrz1Click); }
void TFormularz::Zapisz1Click() { welinor::RunCommand(*this, &welinor::Zapisz1Click); }
void TFormularz::Zamknij1Click() { welinor::RunCommand(*this, &welinor::Zamknij1Click); }
void TFormularz::Oprogramie1Click() { welinor::RunCommand(*this, &welinor::Oprogramie1Click); }
