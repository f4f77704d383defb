#pragma once

// Assembles the application and runs it; the process ends inside.
[[noreturn]] void app_main();
