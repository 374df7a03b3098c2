#include "frontends/qt/repairdlgs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/avirepair.h"
#include "core/texts.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

FrameRateDlg::FrameRateDlg(int64_t currentNs, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrameRateDlg"));
  setWindowTitle(Q(GetText(TXT_REPAIR_FRAME_RATE)));
  auto* layout = new QVBoxLayout(this);
  value = new QLineEdit(this);
  value->setObjectName(QStringLiteral("value"));
  if (currentNs > 0) value->setText(QString::number(1e9 / double(currentNs), 'f', 3));
  layout->addWidget(value);
  auto* units = new QHBoxLayout();
  auto* group = new QButtonGroup(this);
  fps = new QRadioButton(QStringLiteral("fps"), this);
  uspf = new QRadioButton(QString::fromUtf8("\xC2\xB5spf"), this);
  nspf = new QRadioButton(QStringLiteral("nspf"), this);
  for (QRadioButton* b : {fps, uspf, nspf}) {
    group->addButton(b);
    units->addWidget(b);
  }
  fps->setObjectName(QStringLiteral("fps"));
  uspf->setObjectName(QStringLiteral("uspf"));
  nspf->setObjectName(QStringLiteral("nspf"));
  fps->setChecked(true);
  layout->addLayout(units);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  okButton = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &FrameRateDlg::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void FrameRateDlg::Accept() {
  const int unit = fps->isChecked() ? FRAMERATE_FPS : uspf->isChecked() ? FRAMERATE_USPF : FRAMERATE_NSPF;
  const int64_t ns = ParseFrameDurationText(value->text().toStdString(), unit);
  if (ns <= 0) {
    // The dialog stays open for another value.
    if (onBadValue) onBadValue(value->text().toStdString());
    return;
  }
  chosenNs = ns;
  accept();
}

AviFlagsDlg::AviFlagsDlg(uint32_t fileFlags_, uint32_t flags, QWidget* parent)
    : QDialog(parent), fileFlags(fileFlags_) {
  setObjectName(QStringLiteral("AviFlagsDlg"));
  setWindowTitle(QStringLiteral("MainAVIHeader.dwFlags"));
  auto* layout = new QVBoxLayout(this);
  for (const AVIFLAGNAME& f : kAviFlagNames) {
    auto* box = new QCheckBox(QString::fromLatin1(f.name), this);
    box->setObjectName(QString::fromLatin1(f.name));
    boxes.push_back(box);
    layout->addWidget(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  resetButton = buttons->addButton(QString::fromUtf8("Zur\xC3\xBC" "cksetzen"), QDialogButtonBox::ResetRole);
  resetButton->setObjectName(QStringLiteral("reset"));
  okButton = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(resetButton, &QPushButton::clicked, this, [this] { Show(fileFlags); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Show(flags);
}

void AviFlagsDlg::Show(uint32_t flags) {
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked((flags & kAviFlagNames[i].flag) != 0);
}

uint32_t AviFlagsDlg::Flags() const {
  uint32_t f = 0;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i]->isChecked()) f |= kAviFlagNames[i].flag;
  return f;
}
