#pragma once
// The project named on the command line.

#include <string>
#include <vector>

// The first argument after the program that ends in ".qvproj" (any case) and is well-formed UTF-8;
// options (a leading '-') and empty arguments are skipped. Empty when there is none.
std::string ProjectPathFromArguments(const std::vector<std::string>& arguments);

// ProjectPathFromArguments over this process's own command line, made absolute against the working
// folder; empty when it cannot be read.
std::string GetCommandLineProjectPath();
