#include "ui/key_field.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QObject>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace {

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

void KeepKeyTextInView(QLineEdit& field) {
  FitKeyText(field);
  new KeyFieldFitter(field);
}
