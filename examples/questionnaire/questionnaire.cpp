// A questionnaire: a menu of hot keys (one key, no Enter), a few questions
// answered on the line input of line_input.h, and the answers shown back.
#include <volsar/volsar.h>

#include "line_input.h"

namespace {

struct Question {
  const char* text;
  std::size_t room;
};
constexpr Question kQuestions[] = {
    {"What is your favourite colour?", 30},
    {"Which board did you call first?", 40},
    {"What should the sysop add here?", 60},
};
constexpr std::size_t kQuestionCount = sizeof kQuestions / sizeof kQuestions[0];

constexpr char kTitle[] = "|15Questionnaire |07for |14@USERNAME@";
constexpr const char* kMenu[] = {
    "|11A|07  Answer the questions",
    "|11S|07  See your answers",
    "|11Q|07  Back to the board",
};
constexpr char kChoice[] = "|07Your choice: ";
constexpr char kNoAnswer[] = "|08(no answer yet)";
constexpr char kAnyKey[] = "|07Press any key for the menu.";
constexpr char kThanks[] = "|10Thank you!";
constexpr char kGoodbye[] = "|07Back to the board...";

String255 gAnswers[kQuestionCount];

std::uint8_t UpperCaseKey(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

void ShowMenu() {
  DoorClearScreen();
  DoorWriteLn(kTitle);
  DoorNewLine();
  for (const char* line : kMenu) DoorWriteLn(line);
  DoorNewLine();
  DoorWrite(kChoice);
}

// Each question on a line of its own; a given answer comes back to edit.
void AskQuestions() {
  DoorClearScreen();
  for (std::size_t i = 0; i < kQuestionCount; ++i) {
    DoorNewLine();
    DoorTextColor(11);
    DoorWrite(kQuestions[i].text);
    DoorWrite(" ");
    DoorTextColor(15);
    gAnswers[i] = DoorInputLine(kQuestions[i].room, gAnswers[i]);
  }
  DoorNewLine();
  DoorNewLine();
  DoorWriteLn(kThanks);
  DoorWrite(kAnyKey);
  DoorGetKey();
}

void ShowAnswers() {
  DoorClearScreen();
  for (std::size_t i = 0; i < kQuestionCount; ++i) {
    DoorTextColor(11);
    DoorWriteLn(kQuestions[i].text);
    if (gAnswers[i].Length() == 0) {
      DoorWriteLn(kNoAnswer);
    } else {
      DoorTextColor(15);
      DoorWritePlain(gAnswers[i]);
      DoorNewLine();
    }
  }
  DoorNewLine();
  DoorWrite(kAnyKey);
  DoorGetKey();
}

void QuestionnaireMain() {
  DoorInit();
  DoorSettings.StatusTitle = " Questionnaire";
  ShowMenu();
  for (;;) {
    // A hot key: acted on as it is pressed; any other key is passed over.
    const std::uint8_t choice = UpperCaseKey(DoorGetKey());
    if (choice == 'A') {
      AskQuestions();
    } else if (choice == 'S') {
      ShowAnswers();
    } else if (choice == 'Q') {
      DoorNewLine();
      DoorWriteLn(kGoodbye);
      return;
    } else {
      continue;
    }
    ShowMenu();
  }
}

}  // namespace

int main(int argc, char** argv) {
  return RunDoor(argc, argv, QuestionnaireMain, "Questionnaire 1.0");
}
