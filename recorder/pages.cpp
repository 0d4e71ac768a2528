// The texts of the recorder's opening pages.
//
// To adapt the pages to a laboratory, edit the lines below and keep their
// layout: every line shorter than 80 characters (an 80-character line would
// wrap on the text screen and push the page down by a row), 26 lines on
// page 1 and 18 rows on page 2. The paragraphs of page 2 are justified by
// hand: each full row is 77 or 78 characters long with its words spread by
// extra spaces, the first row of a paragraph starts with three spaces and
// the last row is short. tests/recorder/pages_test.cpp checks these rules.
//
// Page 1 prints 26 line feeds on a 25-row screen, so it scrolls up by two
// rows: its two empty leading lines are never seen and the last line
// stands on row 24.

#include "recorder/pages.h"

#include <array>
#include <string>

#include "platform/pc/pc.h"
#include "platform/text/cp866.h"

namespace recorder {

namespace {

constexpr std::array<std::string_view, kPage1Lines> kPage1{
    "\n",
    "\n",
    "                         Министерство (название министерства)\n",
    "                         Университет (название университета)\n",
    "\n",
    "                       Факультет (название первого факультета)\n",
    "                    Кафедра (название кафедры первого факультета)\n",
    "                       Факультет (название второго факультета)\n",
    "                    Кафедра (название кафедры второго факультета)\n",
    "\n",
    "                      И. И. Иванов, П. П. Петров, С. С. Сидоров\n",
    "\n",
    "                                Ответственный редактор\n",
    "                                    А. А. Образцов\n",
    "\n",
    "                              ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ\n",
    "            (запись и анализ кардиоинтервалов на персональном компьютере)\n",
    "\n",
    "                             Учебно-методическое пособие\n",
    "\n",
    "                                        Курс:\n",
    "                            Физиология человека и животных\n",
    "                                       Раздел:\n",
    "                              Физиология кровообращения\n",
    "\n",
    "                                      Энск  2000\n",
};

constexpr std::array<std::string_view, kPage2Rows + 1> kPage2{
    "\n",
    "\n",
    "   В  пособии  описаны метод вариационной пульсометрии и программа регистрации\n",
    "кардиоинтервалов. Программа с датчиком пульса на параллельном порту компьютера\n",
    "служит  для  записи  ста  последовательных  интервалов  между  ударами сердца,\n",
    "построения ритмограммы, гистограммы и расчёта показателей.\n",
    "   Пособие   предназначено   для   студентов   биологических   и   медицинских\n",
    "специальностей,  выполняющих  лабораторные  работы  по  физиологии  человека и\n",
    "животных, а также для преподавателей, ведущих практические занятия.\n",
    "   Авторы  будут признательны за замечания и предложения по содержанию пособия\n",
    "и  по  работе программы. Просим направлять их по адресам электронной почты или\n",
    "сообщать по телефонам, указанным ниже.\n",
    "\n",
    "\n",
    "Адреса для связи:",
    " pulse-lab@example.org\n",
    "                  physiology@example.org\n",
    "Телефон: +7 (000) 000-00-00\n",
    "Телефон: +7 (000) 000-00-01\n",
};

}  // namespace

const std::string_view kPrompt = "Нажмите любую клавишу и  после установления pитма нажмите   ENTER  \n";

std::span<const std::string_view> page1() { return kPage1; }
std::span<const std::string_view> page2() { return kPage2; }

void print_page(platform::Pc& pc, std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) pc.printf(platform::cp866(piece));
}

}  // namespace recorder
