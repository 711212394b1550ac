// The process entry.
#include "app/Startup.h"

int main(int argc, char** argv) {
    return solvane::RunApplication(argc, argv);
}
