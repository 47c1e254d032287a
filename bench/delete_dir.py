# delete_dir: a directory of 8,000 files deleted with everything in it
import os
import shutil
import sys
shutil.rmtree(sys.argv[1])
print(os.path.exists(sys.argv[1]))
