// Stand-in for the system report until the real one lands: reports nothing.
void LogSystemInfo() {}
