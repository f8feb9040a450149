/*
 * Hands ZorvanDeckApplication to JUCE, whose macro supplies the program's entry point.
 */
#include "app/shell/ZorvanDeckApplication.h"

START_JUCE_APPLICATION(ZorvanDeckApplication)
