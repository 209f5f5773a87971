#include "tests/courseplayer/quiz/QuizTestSupport.h"
