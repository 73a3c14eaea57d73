// The yardstick for Welinor's start-up: a Qt main window with the same parts (menu, tool bar
// with three buttons, plain text area, label, line field, status bar with two panels) laid
// out alike, with no logic behind them. Built and run by bench/startup.sh only.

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
  window.setWindowTitle(QStringLiteral("Bare 1.2"));
  window.move(287, 195);

  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&Plik"));
  QAction* fresh = file->addAction(QStringLiteral("&Nowy"));
  fresh->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  file->addSeparator();
  QAction* save = file->addAction(QStringLiteral("&Zapisz"));
  save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  QAction* open = file->addAction(QStringLiteral("&Otwórz"));
  open->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
  file->addSeparator();
  file->addAction(QStringLiteral("Z&amknij"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("&O programie"));

  QStyle* style = window.style();
  fresh->setIcon(style->standardIcon(QStyle::SP_FileIcon));
  open->setIcon(style->standardIcon(QStyle::SP_DirOpenIcon));
  save->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
  QToolBar* tools = window.addToolBar(QStringLiteral("ToolBar1"));
  tools->setMovable(false);
  tools->setIconSize(QSize(16, 16));
  tools->addAction(fresh);
  tools->addAction(open);
  tools->addAction(save);

  auto* central = new QWidget;
  central->setFixedSize(650, 401);
  auto* text = new QPlainTextEdit(central);
  text->setGeometry(0, 0, 650, 367);
  QFont mono(QStringLiteral("Courier New"), 10);
  mono.setStyleHint(QFont::TypeWriter);
  text->setFont(mono);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlainText(
      QStringLiteral("Twoje dane tekstowe element pierwszy (...)\nTwoje dane tekstowe element "
                     "drugi (...)\nTwoje dane tekstowe element trzeci (...)\nitd..."));
  auto* label = new QLabel(QStringLiteral("Koduj Kluczem:"), central);
  label->setGeometry(9, 382, 73, 13);
  auto* key = new QLineEdit(QStringLiteral("5926"), central);
  key->setGeometry(88, 379, 33, 21);
  key->setMaxLength(4);
  window.setCentralWidget(central);

  auto* fileName = new QLabel;
  fileName->setFixedWidth(550);
  window.statusBar()->addWidget(fileName);
  auto* fixed = new QLabel(QStringLiteral("Bare"));
  fixed->setFixedWidth(100);
  window.statusBar()->addWidget(fixed);

  window.show();
  return QApplication::exec();
}
