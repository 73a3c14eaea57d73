// The floor for Welinor's start-up: the main window any Qt developer would write
// first, with no fonts, translations, resources or settings of its own. Built and
// run by bench/startup.sh and, built for Windows, by bench/wine_startup.sh only.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor"));

  QStyle* style = window.style();
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  QAction* fresh =
      file->addAction(style->standardIcon(QStyle::SP_FileIcon), QStringLiteral("&New"));
  fresh->setShortcut(QKeySequence::New);
  QAction* open =
      file->addAction(style->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("&Open"));
  open->setShortcut(QKeySequence::Open);
  QAction* save =
      file->addAction(style->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("&Save"));
  save->setShortcut(QKeySequence::Save);
  file->addAction(QStringLiteral("Save &As"))->setShortcut(QKeySequence::SaveAs);
  file->addAction(QStringLiteral("&Quit"))->setShortcut(QKeySequence::Quit);

  QToolBar* tools = window.addToolBar(QStringLiteral("Tools"));
  tools->addAction(fresh);
  tools->addAction(open);
  tools->addAction(save);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* text = new QPlainTextEdit;
  text->setPlainText(QStringLiteral("first line\nsecond line\nthird line\nfourth line"));
  layout->addWidget(text);
  layout->addWidget(new QLineEdit);
  window.setCentralWidget(central);

  window.statusBar()->addWidget(new QLabel(QStringLiteral("Ready")));
  window.statusBar()->addWidget(new QLabel(QStringLiteral("Floor")));

  window.resize(650, 446);
  window.show();
  return QApplication::exec();
}
