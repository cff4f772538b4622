"""Reading a CSV file that pandas wrote."""
import os
import tempfile

import pandas as pd

from zuvozod import TOLVAException
from zuvozod.learning import DataSet

frame = pd.DataFrame({"Rain": ["yes", "no", "yes"], "WetGrass": ["yes", "no", "no"]})
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "weather.csv")

    frame.to_csv(path)               # pandas writes its index first, in a column without a name
    try:
        DataSet().read_file(path)
    except TOLVAException as error:
        print(error)                 # ... DataSet.ReadFile. Column name 1 is empty

    frame.to_csv(path, index=False)  # leave the index out ...
    data = DataSet()
    data.read_file(path)
    print([data.get_variable_id(i) for i in range(data.get_variable_count())])   # ['Rain', 'WetGrass']

    frame.to_csv(path, index_label="Row")   # ... or give it a name: it becomes a variable of its own
    data.read_file(path)
    print([data.get_variable_id(i) for i in range(data.get_variable_count())])   # ['Row', 'Rain', 'WetGrass']

# Or skip the file: a DataFrame is read directly, without its index.
data = DataSet()
data.read_pandas_dataframe(frame)
print(data.get_record_count(), "records")   # 3 records
