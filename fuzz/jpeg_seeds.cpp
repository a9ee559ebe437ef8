// Copies the committed JPEG files of tests/data/jpeg into the corpus directory given as argv[1].
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    namespace fs = std::filesystem;
    fs::path data = fs::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "jpeg";
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(data, ec))
        if (e.path().extension() == ".jpg")
            fs::copy_file(e.path(), fs::path(argv[1]) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    return 0;
}
