// Start in steps: the job record planned from the window, the checks of the output name and
// the questions, each run on its own.
#include <filesystem>

#include "app_fixture.h"
#include "mux/muxjob.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class JobPlanTest : public AppTest {
protected:
  // An AC3 file in the list, its stream in the tree, and the record planned from it.
  void PlanWithAudio() {
    dlg->AddFile(kData + "/sources/ac3-48k.ac3", -1, false);
    ASSERT_EQ(dlg->session.sources.AudioCount(), 1);
    ASSERT_EQ(dlg->PlanJob(plan), 1);
    ASSERT_TRUE(plan.job);
  }
  bool Asked(const std::string& words) const {
    for (const RecordedMessage& m : fe.messages)
      if (m.text.find(words) != std::string::npos) return true;
    return false;
  }
  JobPlan plan;
};

TEST_F(JobPlanTest, NothingChosenPlansNoJob) {
  // The planner says why and shows nothing; the dispatcher shows it.
  const JobPlan alone = JobPlanner::Plan(dlg->session);
  EXPECT_FALSE(alone.job);
  EXPECT_NE(alone.refusal.find("no audio stream to mux"), std::string::npos);
  EXPECT_TRUE(fe.messages.empty());
  EXPECT_EQ(dlg->PlanJob(plan), -1);
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_TRUE(Asked("no audio stream to mux"));
}

TEST_F(JobPlanTest, RecordTakesTheChosenStreamsLimitsAndACopyOfTheSettings) {
  dlg->session.options.useMaxFileSize = 1;
  dlg->session.options.maxFileSize = 7;
  dlg->session.options.useMaxFiles = 1;
  dlg->session.options.maxFiles = 3;
  PlanWithAudio();
  DAI& job = *plan.job;
  ASSERT_EQ(job.audiostreams.size(), 1u);
  EXPECT_EQ(job.audiostreams[0]->source, dlg->session.sources.Audio(0)->source.get());
  EXPECT_EQ(job.qwMaxSize, 7u);
  EXPECT_EQ(job.dwMaxFiles, 3u);
  EXPECT_EQ(job.dwUseVideo, 0);
  EXPECT_GT(plan.expected, 0u);
  EXPECT_FALSE(plan.aviPossible);  // no video
  // The job works on its own copy of the settings.
  job.settings->Set("output/mkv/clusters/size", 12345);
  EXPECT_NE(dlg->session.settings->GetInt("output/mkv/clusters/size"), 12345);
  EXPECT_TRUE(fe.messages.empty());

  // "No audio" leaves nothing to mux.
  dlg->session.fields.noAudio = true;
  EXPECT_EQ(dlg->PlanJob(plan), -1);
}

TEST_F(JobPlanTest, OutputNamesAreChecked) {
  PlanWithAudio();
  const std::string source = kData + "/sources/ac3-48k.ac3";
  struct Case {
    std::string name;
    int result;
    const char* message;  // part of the message shown, or "" for none
  } cases[] = {
      {home + "/out.txt", -1, "has no output extension"},
      {home + "/missing/out.mka", -1, "does not exist"},
      {home + "/out.avi", -1, "AVI output needs a video stream"},
      {home + "/out.mka", 1, ""},
  };
  for (const Case& c : cases) {
    fe.messages.clear();
    plan.job->lpFileName = c.name;
    EXPECT_EQ(dlg->CheckOutput(plan), c.result) << c.name;
    if (*c.message) {
      EXPECT_TRUE(Asked(c.message)) << c.name;
    } else {
      EXPECT_TRUE(fe.messages.empty()) << c.name;
      EXPECT_EQ(plan.job->dwOutputFormat, OUTPUT_MATROSKA);
      EXPECT_EQ(plan.folder, home);
    }
  }
  // The output must never be a file being read, under any name that reaches it.
  std::filesystem::create_symlink(source, home + "/link.mka");
  fe.messages.clear();
  plan.job->lpFileName = home + "/link.mka";
  EXPECT_EQ(dlg->CheckOutput(plan), -1);
  EXPECT_TRUE(Asked("is one of the source files"));
}

// The OpenDML question belongs to AVI output: a Matroska job without a size limit is not
// asked, before or after its name is known.
TEST_F(JobPlanTest, NoOpenDmlQuestionForMatroska) {
  dlg->session.options.useMaxFileSize = 0;
  PlanWithAudio();
  ASSERT_GT(plan.job->qwMaxSize, 4096u);
  EXPECT_EQ(dlg->AskFormatQuestions(plan), 1);
  plan.job->lpFileName = home + "/out.mka";
  ASSERT_EQ(dlg->CheckOutput(plan), 1);
  EXPECT_EQ(dlg->AskAviQuestions(plan), 1);
  EXPECT_TRUE(fe.messages.empty());
  EXPECT_EQ(plan.job->settings->GetInt("output/avi/opendml/on"), 0);
}

TEST_F(JobPlanTest, QuestionsAnsweredNoStopTheJob) {
  // Several files under one name: planned as such, asked, and "no" stops.
  dlg->session.options.numberingFormat = "%s.mka";
  dlg->session.options.useSplitPoints = 1;
  ASSERT_EQ(dlg->session.splitPoints.Add("00:00:00.500"), 1);
  PlanWithAudio();
  EXPECT_GE(plan.files, 2u);
  EXPECT_TRUE(plan.sameNames);
  fe.answer = MSG_ANSWER_NO;
  EXPECT_EQ(dlg->AskFormatQuestions(plan), -1);
  EXPECT_TRUE(Asked("numbering pattern"));
  fe.messages.clear();
  fe.answer = MSG_ANSWER_YES;
  EXPECT_EQ(dlg->AskFormatQuestions(plan), 1);

  // An existing output file: listed in the question; "no" stops, "yes" goes on.
  plan.job->lpFileName = home + "/out.mka";
  ASSERT_EQ(dlg->CheckOutput(plan), 1);
  files::WriteText(home + "/out.mka", "old");
  fe.messages.clear();
  fe.answer = MSG_ANSWER_NO;
  EXPECT_EQ(dlg->AskOverwriteQuestions(plan), -1);
  EXPECT_TRUE(Asked(home + "/out.mka"));
  fe.answer = MSG_ANSWER_YES;
  EXPECT_EQ(dlg->AskOverwriteQuestions(plan), 1);
  // Without the overwrite question nothing is asked.
  dlg->session.options.showOverwriteDialog = 0;
  fe.messages.clear();
  fe.answer = MSG_ANSWER_NO;
  EXPECT_EQ(dlg->AskOverwriteQuestions(plan), 1);
  EXPECT_TRUE(fe.messages.empty());
}

}  // namespace
