#include "ui/WelinorUnit1.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "editor/commands.h"
#include "editor/file_key.h"
#include "editor/shown_line.h"
#include "editor/text_limit.h"
#include "storage/code_page.h"
#include "storage/element.h"
#include "storage/io_error.h"
#include "storage/native_file.h"
#include "ui/Unit1.h"
#include "ui/access_keys.h"
#include "ui/app_title.h"
#include "ui/file_dialogs.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/key_field.h"
#include "ui/limited_text_edit.h"
#include "ui/qt_text.h"
#include "ui/window_place.h"
#include "ui_WelinorUnit1.h"

TFormularz* Formularz = nullptr;

namespace {

using welinor::LineBreakLength;
using welinor::TextAreaLimit;

const QString& CrLfSymbols() {
  static const QString symbols = AsQString(welinor::CrLfSymbols);
  return symbols;
}

QString FromWindows1250(const std::string& bytes) {
  return QString::fromStdU16String(welinor::DecodeWindows1250(bytes));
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

// The one local file that a drop names, as the system names it; nothing for
// several, or for other addresses.
std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QUrl& url = urls.front();
#ifdef _WIN32
  const QString local = QDir::toNativeSeparators(url.toLocalFile());
  // Half of a UTF-16 pair has no UTF-8, and any stand-in would name another file.
  if (!QStringView(local).isValidUtf16()) return std::nullopt;
  return local.toStdString();
#else
  // The path's own bytes: decoded to text, a name that is not UTF-8 would become
  // another one, with U+FFFD for its bytes.
  if (!url.host().isEmpty()) return url.toLocalFile().toStdString();
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
#endif
}

// Takes a drag or drop of one local file as a copy: taken as a move, the file manager
// would delete the file. Leaves any other to whoever else wants it.
std::optional<std::string> TakeFileDrag(QDropEvent& event) {
  std::optional<std::string> file = DroppedFile(event.mimeData());
  if (!file) {
    event.ignore();
    return std::nullopt;
  }
  event.setDropAction(Qt::CopyAction);
  event.accept();
  return file;
}

bool IsDrag(const QEvent& event) {
  return event.type() == QEvent::DragEnter || event.type() == QEvent::DragMove ||
         event.type() == QEvent::Drop;
}

}  // namespace

QList<QIcon> Ikony() {
  QList<QIcon> images;
  for (const char* image : {"document-new", "document-open", "document-save"}) {
    images << ThemeOrOwnIcon(image);
  }
  return images;
}

TFormularz::TFormularz(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFormularz>()) {
  // The fonts are asked for by name; the hints pick the nearest faces where they are missing.
  GiveWindowFace("TFormularz");
  GiveStyleHint("LimitedTextEdit", QFont::TypeWriter);
  ui_->setupUi(this);

  // The window is as big as its parts, as the design has them.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Made before the window is shown, so that its first frame is its finished one.
  const QList<QIcon> images = Ikony();
  ui_->Nowy1->setIcon(images[0]);
  ui_->Otwrz1->setIcon(images[1]);
  ui_->Zapisz1->setIcon(images[2]);
  setWindowIcon(WelinorIcon("welinor"));
  ui_->ToolBar1->widgetForAction(ui_->Nowy1)->setObjectName(QStringLiteral("MenuNowy"));
  ui_->ToolBar1->widgetForAction(ui_->Otwrz1)->setObjectName(QStringLiteral("MenuOtworz"));
  ui_->ToolBar1->widgetForAction(ui_->Zapisz1)->setObjectName(QStringLiteral("MenuZapisz"));

  KeepKeyTextInView(*ui_->Klucz);
  // Files dropped on the key field are the window's to open, not text for the field.
  ui_->Klucz->installEventFilter(this);
  setAcceptDrops(true);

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

  // The label sizes itself to its text, as the design's does: a wider stand-in font
  // widens it. Where the text needs more than the room before the key field, the field
  // moves right of it rather than cut the label short. A taller face makes it taller
  // about its middle, beside the field's, so that no letter loses its top or its tail.
  QLabel* label = ui_->KluczLAbel;
  constexpr int Gap = 3;
  const int room = ui_->Klucz->x() - label->x() - Gap;
  const QSize wanted = label->sizeHint();
  label->resize(std::max(label->width(), std::min(wanted.width(), room)), label->height());
  if (label->fontMetrics().horizontalAdvance(label->text()) > label->width()) {
    label->resize(wanted.width(), label->height());
    ui_->Klucz->move(label->x() + wanted.width() + Gap, ui_->Klucz->y());
  }
  if (wanted.height() > label->height()) {
    label->setGeometry(label->x(), label->y() - (wanted.height() - label->height()) / 2,
                       label->width(), wanted.height());
  }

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
    const QString shown = block.text();
    for (const std::u16string_view line : welinor::SplitAtCrLfSymbols(AsU16(shown))) {
      lines += AsQString(line);
    }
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
               ? welinor::LineBytes(AsU16(lines[static_cast<qsizetype>(index)]))
               : std::string();
  }
  if (index >= BlockLineCount()) return {};
  const QString shown = ui_->Edytor->document()->findBlockByNumber(static_cast<int>(index)).text();
  return welinor::LineBytes(AsU16(shown));
}

void TFormularz::InsertLine(std::size_t index, const std::string& text) {
  LimitedTextEdit& edytor = *ui_->Edytor;
  // Lines put in by a command are no edit to undo line by line; the history starts after them.
  const UndoPaused paused(*edytor.document());
  const std::u16string shown = welinor::ShownLine(text);
  QTextCursor cursor(edytor.document());
  cursor.beginEditBlock();
  if (index < LineCount()) {
    // Before line `index`: the text, cut if need be, and the break that keeps it a line of its own.
    cursor.setPosition(edytor.document()->findBlockByNumber(static_cast<int>(index)).position());
    const std::size_t used = edytor.Used();
    if (welinor::LineBreakFits(used)) {
      const std::u16string_view fitting =
          welinor::CutToRoom(shown, TextAreaLimit - used - LineBreakLength);
      cursor.insertText(AsQString(fitting) + u'\n');
    }
  } else {
    // At the end, closed by a break where there is room for it, as a list of lines is.
    cursor.movePosition(QTextCursor::End);
    if (!edytor.EndsWithBreak()) edytor.InsertWithinLimit(cursor, u"\n");
    if (edytor.EndsWithBreak()) {
      edytor.InsertWithinLimit(cursor, AsQString(shown));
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
  if (handedIn_) return std::exchange(handedIn_, std::nullopt);
  if (open_ == nullptr)
    open_ = NewFileDialog(this, QStringLiteral("Open"), QFileDialog::AcceptOpen);
  return RunFileDialog(*open_, openPath_, QString(), dialogFolder_);
}

std::optional<std::string> TFormularz::ChooseFileToSave() {
  if (save_ == nullptr)
    save_ = NewFileDialog(this, QStringLiteral("Save"), QFileDialog::AcceptSave);
  return RunFileDialog(*save_, savePath_, QStringLiteral("Plik"), dialogFolder_);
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

void TFormularz::OpenHandedIn(const std::string& name, const std::optional<std::string>& key) {
  try {
    // Whole, with ".." kept: after a link only the system knows where it leads.
    const std::string path = welinor::FullName(name);
    // The next use of either dialog starts beside the file, opened or not.
    dialogFolder_ = QString::fromStdString(welinor::ResolvedFolderOf(path));
    openPath_.clear();
    savePath_.clear();
    const welinor::NameLookup found = welinor::LookUpName(path);
    if (!found.notAFile.empty()) {
      ShowError(welinor::MessageWithFullStop(found.notAFile + ", so it was not opened"));
      return;
    }
    // No element to tell a key by: not an element file, which a Save would make one.
    if (found.found && found.size > 0 && found.size < welinor::ElementSize) {
      ShowKeyUnknown(path);
      return;
    }
    if (key) {
      ui_->Klucz->setText(QString::fromStdString(*key));
    } else if (found.found && found.size > 0) {
      try {
        const auto fileKey = welinor::FindFileKey(path);
        if (!fileKey) {
          ShowKeyUnknown(path);
          return;
        }
        ui_->Klucz->setText(QString::number(*fileKey));
      } catch (const std::exception&) {
        // A file that cannot be read fails Open the same way, and Open reports it.
      }
    }
    // An empty file has no element to read the key for, and opens under the field's.
    handedIn_ = path;
    Otwrz1Click();
    handedIn_.reset();
  } catch (...) {
    handedIn_.reset();
    // Out of memory; there is nothing left to tell.
  }
}

void TFormularz::ShowKeyUnknown(const std::string& path) {
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                  QStringLiteral("Nie można ustalić klucza pliku '%1', więc go nie otwarto. "
                                 "Wpisz właściwy klucz w polu Koduj Kluczem i otwórz plik "
                                 "poleceniem Otwórz.")
                      .arg(QString::fromStdString(path)),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  ReturnKeyboard(this);
}

void TFormularz::dragEnterEvent(QDragEnterEvent* event) { TakeFileDrag(*event); }

void TFormularz::dragMoveEvent(QDragMoveEvent* event) { TakeFileDrag(*event); }

void TFormularz::dropEvent(QDropEvent* event) {
  std::optional<std::string> file = TakeFileDrag(*event);
  if (!file) return;
  // Opened once the drop is over: the program it came from waits until then.
  QTimer::singleShot(0, this,
                     [this, name = std::move(*file)] { OpenHandedIn(name, std::nullopt); });
}

bool TFormularz::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Klucz && IsDrag(*event) &&
      static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
    // Not for the field: the drag goes on to the window.
    event->ignore();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
