/*
 * Passes the command line to updater_main and returns its result as exit status.
 */
#include "updater/run.h"

int main(int argc, char** argv) {
  return updater::updater_main(argc, argv, updater::platform_seams());
}
