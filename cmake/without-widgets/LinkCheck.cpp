// Linked with the whole of one library without widgets and that library's own
// dependencies (brevant_without_widgets in cmake/BrevantTargets.cmake): it
// links only while no unit of the library calls into a library with widgets.
int main()
{
    return 0;
}
