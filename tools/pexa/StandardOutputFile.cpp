/*
 * Names /dev/stdout directly, so m_relay stays null and Finish returns at once.
 */
#include "StandardOutputFile.h"

struct StandardOutputFile::Relay {};

StandardOutputFile::StandardOutputFile() : m_name("/dev/stdout") {}

StandardOutputFile::~StandardOutputFile() = default;

void StandardOutputFile::Finish() {}
