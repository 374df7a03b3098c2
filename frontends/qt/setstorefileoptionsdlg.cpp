#include "frontends/qt/setstorefileoptionsdlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "core/texts.h"
#include "frontends/qt/chapterdlg.h"
#include "frontends/qt/splitpointsdlg.h"
#include "core/texts.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(int number) { return Q(GetText(number)); }

QLabel* Label(QWidget* parent, int text, QWidget* buddy) {
  auto* l = new QLabel(T(text), parent);
  l->setBuddy(buddy);
  return l;
}
}  // namespace

StepField::StepField(std::function<void(bool)> s, std::function<QString()> t, QWidget* parent)
    : QAbstractSpinBox(parent), stepFn(std::move(s)), textFn(std::move(t)) {
  setReadOnly(true);
  setAlignment(Qt::AlignRight);
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  Refresh();
}

void StepField::stepBy(int steps) {
  for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) stepFn(steps > 0);
  Refresh();
  emit stepped();
}

void StepField::Refresh() {
  if (lineEdit()) lineEdit()->setText(textFn());
}

SetStoreFileOptionsDlg::SetStoreFileOptionsDlg(TessalyDlg& d, QWidget* parent)
    : QDialog(parent), dlg(d), model(d) {
  setObjectName(QStringLiteral("SetStoreFileOptionsDlg"));
  setWindowTitle(T(TXT_OPT_CAPTION));
  auto* layout = new QHBoxLayout(this);

  // The column of group buttons under "Input" and "Output".
  auto* column = new QVBoxLayout();
  auto* choose = new QButtonGroup(this);
  struct Group {
    int id, text, page;
  } groupButtons[] = {{1258, TXT_OPT_GENERAL, 0}, {1236, TXT_OPT_AVI_MP3_M2F2, 1},
                      {1234, TXT_OPT_GENERAL, 2}, {1233, TXT_OPT_AVI_PAGE, 3},
                      {1235, TXT_OPT_MKV_PAGE, 4}};
  groups = new QStackedWidget(this);
  groups->addWidget(InputGeneralPage());
  groups->addWidget(InputAviPage());
  groups->addWidget(OutputGeneralPage());
  groups->addWidget(OutputAviPage());
  groups->addWidget(OutputMkvPage());
  for (const Group& g : groupButtons) {
    if (g.page == 0) column->addWidget(new QLabel(T(TXT_OPT_INPUT), this));
    if (g.page == 2) column->addWidget(new QLabel(T(TXT_OPT_OUTPUT), this));
    QString text = g.page == 3 ? QStringLiteral("AVI") : g.page == 4 ? QStringLiteral("MKV") : T(g.text);
    auto* b = new QRadioButton(text, this);
    b->setObjectName(QStringLiteral("c%1").arg(g.id));
    choose->addButton(b, g.page);
    column->addWidget(b);
  }
  column->addStretch(1);
  connect(choose, &QButtonGroup::idClicked, groups, &QStackedWidget::setCurrentIndex);
  // Output options are what the dialog is opened for most.
  choose->button(2)->setChecked(true);
  groups->setCurrentIndex(2);

  auto* right = new QVBoxLayout();
  right->addWidget(groups, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SetStoreFileOptionsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SetStoreFileOptionsDlg::reject);
  right->addWidget(buttons);
  layout->addLayout(column);
  layout->addLayout(right, 1);
  RefreshAll();
}

QCheckBox* SetStoreFileOptionsDlg::Check(QWidget* parent, int id, int text, const SettingKey& key) {
  auto* c = new QCheckBox(T(text), parent);
  c->setObjectName(QStringLiteral("c%1").arg(id));
  c->setChecked(model.GetBool(key));
  // The keys are constants that outlive every dialog.
  const SettingKey* k = &key;
  connect(c, &QCheckBox::toggled, this, [this, k](bool on) {
    model.SetBool(*k, on);
    RefreshAll();
  });
  refreshers.push_back([this, c, k] {
    const QSignalBlocker block(c);
    c->setChecked(model.GetBool(*k));
  });
  return c;
}

QCheckBox* SetStoreFileOptionsDlg::OpenBit(QWidget* parent, int id, int text, uint32_t bit) {
  auto* c = new QCheckBox(T(text), parent);
  c->setObjectName(QStringLiteral("c%1").arg(id));
  c->setChecked(model.OpenBit(bit));
  connect(c, &QCheckBox::toggled, this, [this, bit](bool on) { model.SetOpenBit(bit, on); });
  return c;
}

QSpinBox* SetStoreFileOptionsDlg::Number(QWidget* parent, int id, int64_t value, int low, int high) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QStringLiteral("c%1").arg(id));
  s->setRange(low, high);
  s->setValue(int(value < low ? low : value > high ? high : value));
  return s;
}

StepField* SetStoreFileOptionsDlg::Step(QWidget* parent, int id, std::function<void(bool)> step,
                                        std::function<QString()> text) {
  auto* f = new StepField(std::move(step), std::move(text), parent);
  f->setObjectName(QStringLiteral("c%1").arg(id));
  connect(f, &StepField::stepped, this, &SetStoreFileOptionsDlg::RefreshAll);
  refreshers.push_back([f] { f->Refresh(); });
  return f;
}

void SetStoreFileOptionsDlg::RefreshAll() {
  for (auto& r : refreshers) r();
}

// ---------------------------------------------------------------- pages

QWidget* SetStoreFileOptionsDlg::InputGeneralPage() {
  auto* page = new QGroupBox(T(TXT_OPT_INPUT) + QStringLiteral(" - ") + T(TXT_OPT_GENERAL), this);
  auto* l = new QVBoxLayout(page);
  l->addWidget(Check(page, 1293, TXT_OPT_UNBUFFERED_READ, SETTING_INPUT_UNBUFFERED));
  l->addWidget(Check(page, 1057, TXT_OPT_AVOID_SEEKS, SETTING_INPUT_USE_CACHE));
  l->addWidget(OpenBit(page, 1255, TXT_OPT_IMPORT_CHAPTERS, OO_IMPORT_CHAPTERS));
  l->addWidget(OpenBit(page, 1256, TXT_OPT_CHAPTERS_FROM_NAMES, OO_CHAPTERS_FROM_NAMES));
  l->addStretch(1);
  return page;
}

QWidget* SetStoreFileOptionsDlg::InputAviPage() {
  auto* page = new QGroupBox(T(TXT_OPT_INPUT) + QStringLiteral(" - ") + T(TXT_OPT_AVI_MP3_M2F2), this);
  auto* l = new QGridLayout(page);
  auto* limit = OpenBit(page, 1247, TXT_OPT_LARGEST_CHUNK, OO_IGNORE_LARGE_CHUNKS);
  auto* size = Number(page, 1248, model.options.maxChunkSize, 0, INT_MAX);
  l->addWidget(limit, 0, 0);
  l->addWidget(size, 0, 1);
  l->addWidget(OpenBit(page, 1249, TXT_OPT_FIX_CHUNK_SIZE, OO_TRY_FIX_LARGE_CHUNKS), 1, 0, 1, 2);
  l->addWidget(OpenBit(page, 1250, TXT_OPT_FORCE_MP3_VBR, OO_FORCE_MP3_VBR), 2, 0, 1, 2);
  l->addWidget(OpenBit(page, 1251, TXT_OPT_FIX_DX50, OO_FIX_DX50), 3, 0, 1, 2);
  l->addWidget(OpenBit(page, 1253, TXT_OPT_CHECK_CRCS, OO_M2F2_CRC), 4, 0, 1, 2);
  auto* cbr = new QGroupBox(QStringLiteral("MP3 CBR"), page);
  auto* cl = new QVBoxLayout(cbr);
  auto* modes = new QButtonGroup(this);
  const int ids[3] = {1242, 1243, 1244};
  const int texts[3] = {TXT_OPT_CBR_ASK, TXT_OPT_CBR_ALWAYS, TXT_OPT_CBR_NEVER};
  for (int m = 1; m <= 3; ++m) {
    auto* b = new QRadioButton(T(texts[m - 1]), cbr);
    b->setObjectName(QStringLiteral("c%1").arg(ids[m - 1]));
    b->setChecked(model.CbrCheckMode() == m);
    modes->addButton(b, m);
    cl->addWidget(b);
  }
  connect(modes, &QButtonGroup::idClicked, this, [this](int m) { model.SetCbrCheckMode(m); });
  cl->addWidget(OpenBit(cbr, 1245, TXT_OPT_SHOW_RESULT, OO_MP3_CBR_RESULT));
  l->addWidget(cbr, 5, 0, 1, 2);
  l->setRowStretch(6, 1);
  return page;
}

QWidget* SetStoreFileOptionsDlg::OutputGeneralPage() {
  auto* page = new QGroupBox(T(TXT_OPT_OUTPUT) + QStringLiteral(" - ") + T(TXT_OPT_GENERAL), this);
  auto* l = new QGridLayout(page);
  int row = 0;
  auto* preload = Number(page, 1008, model.options.preload, 0, 1000000);
  l->addWidget(Label(page, TXT_OPT_PRELOAD, preload), row, 0);
  l->addWidget(preload, row++, 1);

  auto* useSize = new QCheckBox(T(TXT_OPT_MAX_FILE_SIZE), page);
  useSize->setObjectName(QStringLiteral("c1062"));
  useSize->setChecked(model.options.useMaxFileSize == 1);
  auto* size = Number(page, 1009, model.options.maxFileSize, 0, INT_MAX);
  l->addWidget(useSize, row, 0);
  l->addWidget(size, row++, 1);

  auto* useSplit = new QCheckBox(T(TXT_OPT_SPLIT_POINTS), page);
  useSplit->setObjectName(QStringLiteral("c1056"));
  useSplit->setChecked(model.options.useSplitPoints == 1);
  auto* advanced = new QPushButton(T(TXT_OPT_ADVANCED), page);
  advanced->setObjectName(QStringLiteral("c1053"));
  connect(advanced, &QPushButton::clicked, this, [this, useSplit] {
    SplitPointsDlg box(model.splitPoints, this);
    if (box.exec() != QDialog::Accepted) return;
    model.splitPoints.CopyFrom(box.Points());
    splitPointsTaken = true;
    useSplit->setChecked(true);
  });
  l->addWidget(useSplit, row, 0);
  l->addWidget(advanced, row++, 1);

  auto* numbering = new QCheckBox(T(TXT_OPT_NUMBERING), page);
  numbering->setObjectName(QStringLiteral("c1117"));
  numbering->setChecked(model.options.numberingOff == 0);
  auto* format = new QLineEdit(Q(model.options.numberingFormat), page);
  format->setObjectName(QStringLiteral("c1026"));
  l->addWidget(numbering, row, 0);
  l->addWidget(format, row++, 1);

  auto* frames = Number(page, 1038, model.options.maxFrames, 0, INT_MAX);
  l->addWidget(Label(page, TXT_OPT_FRAMES_LABEL, frames), row, 0);
  l->addWidget(frames, row++, 1);

  auto* useFiles = new QCheckBox(T(TXT_OPT_MAX_FILES), page);
  useFiles->setObjectName(QStringLiteral("c1115"));
  useFiles->setChecked(model.options.useMaxFiles != 0);
  auto* files = Number(page, 1114, model.options.maxFiles, 0, INT_MAX);
  l->addWidget(useFiles, row, 0);
  l->addWidget(files, row++, 1);

  auto* format2 = new QComboBox(page);
  format2->setObjectName(QStringLiteral("c1205"));
  format2->addItems({QStringLiteral("AVI"), QStringLiteral("MKV")});
  format2->setCurrentIndex(model.options.stdOutputFormat == 1 ? 1 : 0);
  l->addWidget(Label(page, TXT_OPT_STANDARD_FORMAT, format2), row, 0);
  l->addWidget(format2, row++, 1);

  l->addWidget(Check(page, 1285, TXT_OPT_LOGFILE, SETTING_LOGFILE), row++, 0, 1, 2);
  l->addWidget(Check(page, 1257, TXT_OPT_OVERLAPPED, SETTING_OUTPUT_OVERLAPPED), row++, 0, 1, 2);
  l->addWidget(Check(page, 1294, TXT_OPT_UNBUFFERED_WRITE, SETTING_OUTPUT_UNBUFFERED), row++, 0, 1, 2);
  l->addWidget(Check(page, 1390, TXT_VERIFY_OPTION, SETTING_VERIFY), row++, 0, 1, 2);
  auto* chapters = new QPushButton(T(TXT_BUTTON_CHAPTERS), page);
  chapters->setObjectName(QStringLiteral("c1196"));
  connect(chapters, &QPushButton::clicked, this, [this] {
    ChapterDlg box(dlg.session.chapters.Root(), this);
    box.exec();
  });
  l->addWidget(chapters, row++, 0);
  l->setRowStretch(row, 1);

  // Read back on OK, in the order of the controls.
  accepters = [=, this] {
    model.options.preload = preload->value();
    model.options.useMaxFileSize = useSize->isChecked() ? 1 : 0;
    model.options.maxFileSize = size->value();
    model.options.useSplitPoints = useSplit->isChecked() ? 1 : 0;
    model.options.numberingOff = numbering->isChecked() ? 0 : 1;
    model.options.numberingFormat = format->text().toStdString();
    model.options.maxFrames = frames->value();
    model.options.useMaxFiles = useFiles->isChecked() ? 1 : 0;
    model.options.maxFiles = files->value();
    model.options.stdOutputFormat = format2->currentIndex();
  };
  return page;
}

QWidget* SetStoreFileOptionsDlg::OutputAviPage() {
  CAttribs& a = model.Settings();
  auto* page = new QGroupBox(T(TXT_OPT_OUTPUT) + QStringLiteral(" - AVI"), this);
  auto* l = new QGridLayout(page);
  int row = 0;
  l->addWidget(Check(page, 1006, TXT_OPT_REC_LISTS, SETTING_AVI_REC_LISTS), row++, 0, 1, 3);
  l->addWidget(Check(page, 1010, TXT_OPT_OPENDML, SETTING_AVI_OPENDML), row++, 0, 1, 3);
  l->addWidget(Check(page, 1319, TXT_OPT_LOW_OVERHEAD, SETTING_AVI_HAALI_MODE), row++, 0, 1, 3);
  l->addWidget(Check(page, 1067, TXT_OPT_LEGACY_INDEX, SETTING_AVI_LEGACY_INDEX), row++, 0, 1, 3);
  l->addWidget(Check(page, 1174, TXT_OPT_MP3_CBR_FRAMES, SETTING_AVI_MP3_CBR_FRAME_MODE), row++, 0, 1, 3);

  auto* interleave = Number(page, 1007, a.GetInt(SETTING_AVI_INTERLEAVE_VALUE), 0, 1000000);
  auto* kb = new QRadioButton(T(TXT_UNIT_KB), page);
  kb->setObjectName(QStringLiteral("c1108"));
  auto* fr = new QRadioButton(T(TXT_UNIT_FRAMES), page);
  fr->setObjectName(QStringLiteral("c1109"));
  (a.GetInt(SETTING_AVI_INTERLEAVE_UNIT) == 1 ? kb : fr)->setChecked(true);
  auto* unit = new QButtonGroup(page);
  unit->addButton(kb);
  unit->addButton(fr);
  l->addWidget(Label(page, TXT_OPT_AUDIO_INTERLEAVE, interleave), row, 0);
  l->addWidget(interleave, row, 1);
  auto* units = new QHBoxLayout();
  units->addWidget(kb);
  units->addWidget(fr);
  l->addLayout(units, row++, 2);

  auto* pattern = new QButtonGroup(page);
  auto* perRiff = new QRadioButton(T(TXT_OPT_ONE_PER_RIFF), page);
  perRiff->setObjectName(QStringLiteral("c1125"));
  auto* perFrames = new QRadioButton(T(TXT_OPT_ONE_PER), page);
  perFrames->setObjectName(QStringLiteral("c1126"));
  auto* automatic = new QRadioButton(T(TXT_OPT_AUTOMATIC), page);
  automatic->setObjectName(QStringLiteral("c1130"));
  pattern->addButton(perRiff, 1);
  pattern->addButton(perFrames, 2);
  pattern->addButton(automatic, 3);
  int p = int(a.GetInt(SETTING_AVI_STDINDEX_PATTERN));
  if (QAbstractButton* b = pattern->button(p)) b->setChecked(true);
  auto* interval = Number(page, 1127, a.GetInt(SETTING_AVI_STDINDEX_INTERVAL), 1, INT_MAX);
  l->addWidget(perRiff, row++, 0, 1, 3);
  l->addWidget(perFrames, row, 0);
  l->addWidget(interval, row, 1);
  l->addWidget(new QLabel(T(TXT_OPT_FRAMES), page), row++, 2);
  l->addWidget(automatic, row++, 0, 1, 3);

  auto* riff = Number(page, 1288, a.GetInt(SETTING_AVI_RIFF_AVI_SIZE), 1, 1000000);
  riff->setSuffix(QStringLiteral(" MB"));
  l->addWidget(Label(page, TXT_OPT_RIFF_AVI, riff), row, 0);
  l->addWidget(riff, row++, 1);
  auto* ac3 = Number(page, 1210, a.GetInt(SETTING_AVI_AC3_FRAMES_PER_CHUNK), 1, 15);
  l->addWidget(Label(page, TXT_OPT_AC3_FPC, ac3), row, 0);
  l->addWidget(ac3, row++, 1);
  auto* dts = Number(page, 1308, a.GetInt(SETTING_AVI_DTS_FRAMES_PER_CHUNK), 0, 1000);
  l->addWidget(Label(page, TXT_OPT_DTS_FPC, dts), row, 0);
  l->addWidget(dts, row++, 1);
  auto* mp3 = Number(page, 1300, a.GetInt(SETTING_AVI_MP3_FRAMES_PER_CHUNK), 0, 100000);
  l->addWidget(Label(page, TXT_OPT_MP3_VBR_INTERLEAVE, mp3), row, 0);
  l->addWidget(mp3, row++, 1);
  l->setRowStretch(row, 1);

  std::function<void()> before = accepters;
  accepters = [=, this] {
    if (before) before();
    CAttribs& c = model.Settings();
    c.Set(SETTING_AVI_INTERLEAVE_VALUE, interleave->value());
    c.Set(SETTING_AVI_INTERLEAVE_UNIT, kb->isChecked() ? 1 : 2);
    if (pattern->checkedId() > 0) c.Set(SETTING_AVI_STDINDEX_PATTERN, pattern->checkedId());
    c.Set(SETTING_AVI_STDINDEX_INTERVAL, interval->value());
    model.SetRiffAviSize(riff->value());
    c.Set(SETTING_AVI_AC3_FRAMES_PER_CHUNK, ac3->value());
    model.SetDtsFramesPerChunk(dts->value());
    model.SetMp3FramesPerChunk(mp3->value());
  };
  return page;
}

QWidget* SetStoreFileOptionsDlg::OutputMkvPage() {
  CAttribs& a = model.Settings();
  auto* page = new QGroupBox(T(TXT_OPT_OUTPUT) + QStringLiteral(" - MKV"), this);
  auto* l = new QGridLayout(page);
  int row = 0;

  auto* style = new QComboBox(page);
  style->setObjectName(QStringLiteral("c1241"));
  style->addItems({QStringLiteral("off"), QStringLiteral("XIPH"), QStringLiteral("EBML / fixed"),
                   QStringLiteral("Auto")});
  style->setCurrentIndex(int(std::clamp<int64_t>(a.GetInt(SETTING_MKV_LACE_STYLE), 0, 3)));
  connect(style, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int k) {
    model.Settings().Set(SETTING_MKV_LACE_STYLE, k);
    RefreshAll();
  });
  l->addWidget(Label(page, TXT_OPT_LACING, style), row, 0);
  l->addWidget(style, row++, 1, 1, 2);

  // The lacing kind: the spin steps through the kinds, the switch and length are the kind's.
  // The kind's name; the spin beside it shows the same name, so it stays hidden.
  auto* kindName = new QLabel(page);
  kindName->setObjectName(QStringLiteral("c1262"));
  kindName->hide();
  auto* use = new QCheckBox(T(TXT_OPT_USE), page);
  use->setObjectName(QStringLiteral("c1263"));
  auto* kind = Step(
      page, 1261, [this](bool up) { laceKind = int(StoreFileOptions::BoundedStep(laceKind, up, 0, kLaceKindCount - 1)); },
      [this] { return QString::fromLatin1(kLaceKinds[laceKind]); });
  auto* length = Step(
      page, 1225, [this](bool up) { model.LaceLengthStep(laceKind, up); },
      [this] { return Q(model.LaceLengthText(laceKind)); });
  connect(use, &QCheckBox::toggled, this, [this](bool on) {
    model.SetLace(laceKind, on, model.LaceLength(laceKind));
    RefreshAll();
  });
  refreshers.push_back([this, kindName, use, length] {
    kindName->setText(QString::fromLatin1(kLaceKinds[laceKind]));
    const QSignalBlocker block(use);
    use->setChecked(model.LaceUse(laceKind));
    use->setEnabled(laceKind != 0);
    length->setEnabled(model.Settings().GetInt(SETTING_MKV_LACE_STYLE) != 0);
  });
  l->addWidget(new QLabel(T(TXT_OPT_LACE_KIND), page), row, 0);
  l->addWidget(kind, row, 1);
  l->addWidget(use, row, 2);
  l->addWidget(length, row++, 3);

  auto* laceVideo = Check(page, 1264, TXT_OPT_LACE_VIDEO, SETTING_MKV_LACE_VIDEO);
  auto* videoFrames = Number(page, 1266, a.GetInt(SETTING_MKV_LACE_VIDEO_FRAMES), 2, 5);
  refreshers.push_back([this, videoFrames] { videoFrames->setEnabled(model.VideoLaceFramesUsable()); });
  l->addWidget(laceVideo, row, 0);
  l->addWidget(videoFrames, row++, 1);

  auto* clusterSize = Step(page, 1220, [this](bool up) { model.ClusterSizeStep(up); },
                           [this] { return Q(model.ClusterSizeText()); });
  l->addWidget(Label(page, TXT_OPT_CLUSTER_SIZE, clusterSize), row, 0);
  l->addWidget(clusterSize, row++, 1);
  auto* clusterTime = Step(page, 1227, [this](bool up) { model.ClusterTimeStep(up); },
                           [this] { return Q(model.ClusterTimeText()); });
  l->addWidget(Label(page, TXT_OPT_CLUSTER_TIME, clusterTime), row, 0);
  l->addWidget(clusterTime, row++, 1);
  l->addWidget(Check(page, 1229, TXT_OPT_PREV_CLUSTER_SIZE, SETTING_MKV_CLUSTER_PREV_SIZE), row, 0);
  l->addWidget(Check(page, 1230, TXT_OPT_CLUSTER_POSITION, SETTING_MKV_CLUSTER_POSITION), row++, 1, 1, 3);
  auto* limitFirst = Check(page, 1231, TXT_OPT_LIMIT_FIRST_CLUSTER, SETTING_MKV_CLUSTER_LIMIT_FIRST);
  refreshers.push_back([this, limitFirst] { limitFirst->setEnabled(model.LimitFirstUsable()); });
  l->addWidget(limitFirst, row, 0);
  l->addWidget(Check(page, 1284, TXT_OPT_CLUSTER_INDEX, SETTING_MKV_CLUSTER_INDEX), row++, 1, 1, 3);

  auto* force = new QCheckBox(T(TXT_OPT_MATROSKA_1), page);
  force->setObjectName(QStringLiteral("c1267"));
  force->setChecked(model.ForceV1());
  connect(force, &QCheckBox::toggled, this, [this](bool on) {
    model.SetForceV1(on);
    RefreshAll();
  });
  l->addWidget(force, row++, 0, 1, 4);

  l->addWidget(Check(page, 1268, TXT_OPT_WRITE_CUES, SETTING_MKV_CUES), row, 0);
  l->addWidget(Check(page, 1269, TXT_OPT_CUES_VIDEO, SETTING_MKV_CUES_VIDEO), row, 1);
  l->addWidget(Check(page, 1270, TXT_OPT_CUES_AUDIO, SETTING_MKV_CUES_AUDIO), row, 2);
  l->addWidget(Check(page, 1271, TXT_OPT_CUES_AUDIO_ONLY, SETTING_MKV_CUES_AUDIO_ONLY_AUDIO_ONLY), row++, 3);

  auto* scaleMkv = Number(page, 1275, a.GetInt(SETTING_MKV_TIMECODE_SCALE_MKV), 1, INT_MAX);
  auto* scaleMka = Number(page, 1276, a.GetInt(SETTING_MKV_TIMECODE_SCALE_MKA), 1, INT_MAX);
  l->addWidget(Label(page, TXT_OPT_MKV_EXT, scaleMkv), row, 0);
  l->addWidget(scaleMkv, row, 1);
  l->addWidget(Label(page, TXT_OPT_MKA_EXT, scaleMka), row, 2);
  l->addWidget(scaleMka, row++, 3);

  l->addWidget(Check(page, 1281, TXT_OPT_TRACKS_COPY, SETTING_MKV_SECOND_TRACKS), row++, 0, 1, 4);
  l->addWidget(Check(page, 1259, TXT_OPT_DISPLAY_SIZE, SETTING_MKV_DISPLAY_SIZE), row++, 0, 1, 4);
  l->addWidget(Check(page, 1313, TXT_OPT_RANDOMIZE, SETTING_MKV_RANDOMIZE), row++, 0, 1, 4);
  auto* floats = Step(page, 1305, [this](bool up) { model.FloatWidthStep(up); },
                      [this] { return QString::number(model.Settings().GetInt(SETTING_MKV_FLOAT_WIDTH)); });
  l->addWidget(Label(page, TXT_OPT_FLOAT_WIDTH, floats), row, 0);
  l->addWidget(floats, row++, 1);
  auto* ac3 = Number(page, 1238, a.GetInt(SETTING_MKV_AC3_FRAMES_PER_BLOCK), 1, 15);
  l->addWidget(Label(page, TXT_OPT_AC3_PER_BLOCK, ac3), row, 0);
  l->addWidget(ac3, row++, 1);
  l->setRowStretch(row, 1);

  std::function<void()> before = accepters;
  accepters = [=, this] {
    if (before) before();
    CAttribs& c = model.Settings();
    c.Set(SETTING_MKV_LACE_VIDEO_FRAMES, videoFrames->value());
    c.Set(SETTING_MKV_TIMECODE_SCALE_MKV, scaleMkv->value());
    c.Set(SETTING_MKV_TIMECODE_SCALE_MKA, scaleMka->value());
    c.Set(SETTING_MKV_AC3_FRAMES_PER_BLOCK, ac3->value());
  };
  return page;
}

void SetStoreFileOptionsDlg::accept() {
  if (QSpinBox* chunk = Control<QSpinBox>(1248)) model.options.maxChunkSize = chunk->value();
  if (accepters) accepters();
  model.Apply(dlg, splitPointsTaken);
  QDialog::accept();
}
