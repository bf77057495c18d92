// The quox program: plays the game in the current directory.
#include "app/win_main.h"

int main(int argc, char** argv) { return quox::WinMain(argc, argv); }
