// The application object of the host front end.
#pragma once

class Kestrova {
  public:
    // Runs the hooks in the platform's order; returns the exit status.
    int Run(int argc, char **argv);

    void ReadyToRun();
    void ArgvReceived(int argc, char **argv);
    void AboutRequested();

  private:
    int exit_status = 0;
};

// A start from the desktop (through our desktop entry), which opens the debug
// console first.
bool launched_from_tracker();
